# nuvel_add_plugin(<Name> SOURCES <files...> [LIBS <targets...>])
# Everything of plug-in Nuvel<Name> from one call in its folder, which holds Nuvel<Name>.h with the class
# nuvel::Nuvel<Name> (its static kFamilyRow names its row of the family table, kit/FamilyTable.h):
#   Nuvel<Name>.vst3 bundle: Contents/x86_64-win/Nuvel<Name>.vst3 (Windows) or Contents/x86_64-linux/Nuvel<Name>.so
#   Nuvel<Name>.clap single file, when the CLAP binding (clap/, whose entry every CLAP library carries) is built;
#     both carry a generated entry source (NUVEL_PLUGIN_ENTRY, frame/NuvelPluginEntry.h), so the folder has none;
#   nuvel_<name>_vst3: the plug-in class alone (VST 3 build, without the entry points), for tests and benchmarks;
#   its checks, registered once every folder is added (nuvel_add_plugin_checks below): the test host's check and
#     info of both libraries, the harness suite every plug-in owes (tests/support/PluginHarness.h), the Windows
#     import check, the page bundle check, and natively the exported tables (tables/<name>.json after every
#     build) with the node test that compares them with the page's own.
# Deliverables land in ${CMAKE_BINARY_DIR}/out/. The plug-in class is compiled once per binary interface, because
# its first base (IPlugVST3 or IPlugCLAP) differs; nuvel_vst3 and nuvel_clap bring the matching frame.
#
# Page files: when web/<name in lower case> exists (and the editor's nuvel_add_web_bundle is part of the build),
# both libraries carry the same page bundle: the plug-in's own folder at the top, web/kit under kit/, and the
# page fonts under kit/clean/fonts/. Node and test files (node_modules, package.json, *.test.js, test folders,
# hidden files) stay out. The chosen files are linked into a staging folder of the build, which the bundle
# packs, so an edited page file repacks at the next build and an added or removed one at the next configure
# (the folders are globbed with CONFIGURE_DEPENDS).
set(NUVEL_PLUGIN_OUTPUT_DIR ${CMAKE_BINARY_DIR}/out CACHE INTERNAL "")
set(NUVEL_WEB_FONT_FILES Inter-Regular.woff2 Inter-Medium.woff2 Inter-SemiBold.woff2 Inter-Bold.woff2
    CACHE INTERNAL "")
set(NUVEL_WEB_EXCLUDE_REGEX
    "(^|/)(node_modules|tests?|__tests__)(/|$)|(^|/)package(-lock)?\\.json$|\\.test\\.[^/]*$|(^|/)\\."
    CACHE INTERNAL "")

# nuvel_web_fonts(<out var>): the folder of the page fonts. scripts/fonts.sh makes them in
# ${CMAKE_BINARY_DIR}/web/fonts: once while configuring, so that the bundles list them, and at build time (target
# nuvel_web_fonts) when its inputs change. A build that cannot make them stops here: every page needs its fonts,
# and the page bundle check would otherwise have nothing to look for.
function(nuvel_web_fonts out)
  get_property(known GLOBAL PROPERTY NUVEL_WEB_FONTS_DIR SET)
  if(known)
    get_property(dir GLOBAL PROPERTY NUVEL_WEB_FONTS_DIR)
    set(${out} "${dir}" PARENT_SCOPE)
    return()
  endif()
  find_program(NUVEL_WOFF2_COMPRESS woff2_compress)
  if(NOT NUVEL_WOFF2_COMPRESS)
    message(FATAL_ERROR "The page fonts cannot be made: woff2_compress is missing (Debian package woff2; "
                        "scripts/setup.sh installs it).")
  endif()
  set(script ${CMAKE_SOURCE_DIR}/scripts/fonts.sh)
  set(fonts_dir ${CMAKE_BINARY_DIR}/web/fonts)
  execute_process(COMMAND bash ${script} ${fonts_dir} RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "The page fonts cannot be made (scripts/fonts.sh ended with ${result}):\n${error}")
  endif()
  set(outputs "")
  set(sources "")
  foreach(font ${NUVEL_WEB_FONT_FILES})
    list(APPEND outputs ${fonts_dir}/${font})
    string(REPLACE ".woff2" ".otf" face ${font})
    list(APPEND sources /usr/share/fonts/opentype/inter/${face})
  endforeach()
  add_custom_command(OUTPUT ${outputs}
    COMMAND bash ${script} ${fonts_dir}
    # fonts.sh keeps files newer than their sources; the outputs must still be newer than the script.
    COMMAND ${CMAKE_COMMAND} -E touch_nocreate ${outputs}
    DEPENDS ${script} ${sources}
    COMMENT "Making the page fonts"
    VERBATIM)
  add_custom_target(nuvel_web_fonts DEPENDS ${outputs})
  set_property(GLOBAL PROPERTY NUVEL_WEB_FONTS_DIR "${fonts_dir}")
  set(${out} "${fonts_dir}" PARENT_SCOPE)
endfunction()

# nuvel_stage_web_page(<product> <page folder> <fonts folder or ""> <out var>): links the page's files and the
# kit's into a staging folder (re-made at every configure) and returns it.
function(nuvel_stage_web_page product page_dir fonts_dir out)
  set(stage ${CMAKE_CURRENT_BINARY_DIR}/web_page/${product})
  file(REMOVE_RECURSE ${stage})
  file(MAKE_DIRECTORY ${stage})
  set(skip "")
  if(fonts_dir)
    foreach(font ${NUVEL_WEB_FONT_FILES})
      list(APPEND skip kit/clean/fonts/${font})
    endforeach()
  endif()
  foreach(item "${page_dir}=" "${CMAKE_SOURCE_DIR}/web/kit=kit/")
    string(REGEX MATCH "^(.*)=(.*)$" unused "${item}")
    set(dir ${CMAKE_MATCH_1})
    set(prefix ${CMAKE_MATCH_2})
    if(NOT IS_DIRECTORY ${dir})
      continue()
    endif()
    file(GLOB_RECURSE files LIST_DIRECTORIES false CONFIGURE_DEPENDS ${dir}/*)
    foreach(file ${files})
      file(RELATIVE_PATH rel ${dir} ${file})
      set(rel ${prefix}${rel})
      if(rel MATCHES "${NUVEL_WEB_EXCLUDE_REGEX}" OR rel IN_LIST skip)
        continue()
      endif()
      get_filename_component(parent ${stage}/${rel} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${file} ${stage}/${rel} COPY_ON_ERROR SYMBOLIC)
    endforeach()
  endforeach()
  set(${out} ${stage} PARENT_SCOPE)
endfunction()

function(nuvel_add_plugin name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  set(product Nuvel${name})
  string(TOLOWER ${name} page_name)
  set(page_dir ${CMAKE_SOURCE_DIR}/web/${page_name})
  file(RELATIVE_PATH header ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${product}.h)
  set(web_folders "")
  if(COMMAND nuvel_add_web_bundle AND IS_DIRECTORY ${page_dir})
    nuvel_web_fonts(fonts_dir)
    nuvel_stage_web_page(${product} ${page_dir} "${fonts_dir}" stage)
    set(web_folders ${stage})
    if(fonts_dir)
      list(APPEND web_folders ${fonts_dir}=kit/clean/fonts)
    endif()
  endif()
  if(WIN32)
    set(arch x86_64-win)
    set(suffix .vst3)
  else()
    set(arch x86_64-linux)
    set(suffix .so)
  endif()

  # The library's entry: the one plug-in class and its identity, from the class's family row.
  set(entry ${CMAKE_CURRENT_BINARY_DIR}/${product}Entry.cpp)
  file(CONFIGURE OUTPUT ${entry} CONTENT
"// Made by nuvel_add_plugin: the library's one plug-in class and its identity towards hosts.
#include \"frame/NuvelPluginEntry.h\"
#include \"${header}\"

NUVEL_PLUGIN_ENTRY(nuvel::${product})
")

  # VST 3: the plug-in class compiled once against the VST 3 API base, for the library and for in-process use.
  set(objects nuvel_${page_name}_vst3_objects)
  add_library(${objects} OBJECT ${P_SOURCES})
  target_link_libraries(${objects} PUBLIC nuvel_frame_vst3 ${P_LIBS})
  set_target_properties(${objects} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  add_library(nuvel_${page_name}_vst3 STATIC $<TARGET_OBJECTS:${objects}>)
  target_link_libraries(nuvel_${page_name}_vst3 PUBLIC nuvel_frame_vst3 ${P_LIBS})
  # The family's classes, for programs that hold them all (the family fuzz target): "<Name>|<header>".
  if(NOT name STREQUAL "Fixture")
    set_property(GLOBAL APPEND PROPERTY NUVEL_PLUGIN_CLASSES "${name}|${header}")
  endif()

  # Without deliverables (the sanitizer presets) the class is tested in process only; the fixture, which the
  # binary-interface tests load, is still built as libraries. The sanitizer builds also compile the class against
  # the CLAP base, for the stress run of that build (nuvel_<name>_clap).
  if(NOT NUVEL_DELIVERABLES AND NOT name STREQUAL "Fixture")
    if((NUVEL_SANITIZE OR NUVEL_TSAN) AND TARGET nuvel_frame_clap)
      add_library(nuvel_${page_name}_clap STATIC ${P_SOURCES})
      target_link_libraries(nuvel_${page_name}_clap PUBLIC nuvel_frame_clap ${P_LIBS})
    endif()
    cmake_language(EVAL CODE
      "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL nuvel_add_plugin_checks \"${name}\" \"${header}\")")
    return()
  endif()

  set(vst3 ${product}_vst3)
  add_library(${vst3} MODULE $<TARGET_OBJECTS:${objects}> ${entry})
  target_link_libraries(${vst3} PRIVATE nuvel_vst3 ${P_LIBS})
  set_target_properties(${vst3} PROPERTIES
    PREFIX "" OUTPUT_NAME ${product} SUFFIX ${suffix}
    LIBRARY_OUTPUT_DIRECTORY ${NUVEL_PLUGIN_OUTPUT_DIR}/${product}.vst3/Contents/${arch}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    NUVEL_ENTRY_SOURCE ${entry})
  if(NOT WIN32)
    target_link_options(${vst3} PRIVATE -Wl,--no-undefined)
  endif()
  set_property(GLOBAL APPEND PROPERTY NUVEL_VST3_BUNDLES ${NUVEL_PLUGIN_OUTPUT_DIR}/${product}.vst3)
  set(libraries ${vst3})

  if(TARGET nuvel_clap AND TARGET nuvel_clap_binding)
    set(clap ${product}_clap)
    add_library(${clap} MODULE ${P_SOURCES} ${entry})
    target_link_libraries(${clap} PRIVATE nuvel_clap ${P_LIBS})
    target_compile_definitions(${clap} PRIVATE NUVEL_API_CLAP=1)
    set_target_properties(${clap} PROPERTIES
      PREFIX "" OUTPUT_NAME ${product} SUFFIX .clap
      LIBRARY_OUTPUT_DIRECTORY ${NUVEL_PLUGIN_OUTPUT_DIR}
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    if(NOT WIN32)
      target_link_options(${clap} PRIVATE -Wl,--no-undefined)
    endif()
    list(APPEND libraries ${clap})
  endif()

  if(web_folders)
    foreach(library ${libraries})
      nuvel_add_web_bundle(${library} ${web_folders})
      if(TARGET nuvel_web_fonts)
        add_dependencies(${library} nuvel_web_fonts)
      endif()
    endforeach()
    # The bundle's files as the libraries carry them, for the check of the built libraries.
    set_target_properties(${libraries} PROPERTIES NUVEL_WEB_STAGE ${stage} NUVEL_WEB_FONTS "${fonts_dir}")
  endif()
  set_property(GLOBAL APPEND PROPERTY NUVEL_PLUGIN_LIBRARIES ${libraries})

  # The checks need the test host and the test support, which are added after the plug-ins: registered at the
  # end of the top folder.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL nuvel_add_plugin_checks \"${name}\" \"${header}\")")
endfunction()

# nuvel_add_plugin_checks(<Name> <header>): the checks of plug-in Nuvel<Name>, run at the end of the top folder.
# Test names begin with the plug-in's name in lower case. A check whose tool is not part of the build (the test
# host, the test support, node for the page test) is not registered; setup installs them all.
function(nuvel_add_plugin_checks name header)
  set(product Nuvel${name})
  string(TOLOWER ${name} lower)
  string(TOUPPER ${name} upper)
  set(vst3 ${product}_vst3)
  set(clap ${product}_clap)
  set(tests_dir ${CMAKE_BINARY_DIR}/tests/${lower})
  set(generated ${CMAKE_BINARY_DIR}/plugin_checks/${lower})

  # The sanitizer builds' stress run of the class on a host's threads (tests/support/PluginStress.h), once per
  # binary interface's build of the class; the ThreadSanitizer build builds nothing else of a plug-in.
  if((NUVEL_SANITIZE OR NUVEL_TSAN) AND TARGET nuvel_alloc_counter AND NOT name STREQUAL "Fixture")
    set(traits "")
    if(EXISTS ${CMAKE_SOURCE_DIR}/tests/${lower}/${product}Harness.h)
      set(traits "#include \"tests/${lower}/${product}Harness.h\"\n")
    endif()
    set(labels "")
    if(NUVEL_TSAN)
      set(labels tsan)
    endif()
    foreach(api vst3 clap)
      if(NOT TARGET nuvel_${lower}_${api})
        continue()
      endif()
      set(test ${lower}_stress)
      if(api STREQUAL "clap")
        set(test ${lower}_stress_clap)
      endif()
      file(CONFIGURE OUTPUT ${generated}/${product}Stress_${api}.cpp CONTENT
"// Made by nuvel_add_plugin: ${product}'s ${api} build on a host's threads.
#include \"${header}\"
#include \"tests/support/PluginStress.h\"
${traits}
namespace nuvel::test {
// The stress run takes the harness's traits, not its suite.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PluginHarness);
TEST(${name}Stress, ${api}) { StressPlugin<nuvel::${product}>(NuvelPlugin::kCommandMsgTag); }
} // namespace nuvel::test
")
      nuvel_add_gtest(${test} SOURCES ${generated}/${product}Stress_${api}.cpp
        LIBS nuvel_${lower}_${api} nuvel_alloc_counter LABELS ${labels})
      set_target_properties(${test} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${tests_dir})
      set_tests_properties(${test} PROPERTIES TIMEOUT 300)
    endforeach()
    if(NUVEL_TSAN)
      return()
    endif()
  endif()

  # The test host on each library: its checks, and its info naming the class.
  if(TARGET nuvel-host)
    foreach(format vst3 clap)
      if(NOT TARGET ${${format}})
        continue()
      endif()
      set(library ${NUVEL_PLUGIN_OUTPUT_DIR}/${product}.vst3)
      set(tail "")
      if(format STREQUAL "clap")
        set(library ${NUVEL_PLUGIN_OUTPUT_DIR}/${product}.clap)
        set(tail _clap)
      endif()
      add_test(NAME ${lower}_host_check${tail} COMMAND nuvel-host check ${library})
      add_test(NAME ${lower}_host_info${tail} COMMAND nuvel-host info ${library})
      # info prints "problem:" for a faulty descriptor and "cannot" when an instance cannot be made or activated.
      set_tests_properties(${lower}_host_info${tail} PROPERTIES PASS_REGULAR_EXPRESSION "\nclass: ${upper} - NUVEL\n"
                                                                FAIL_REGULAR_EXPRESSION "problem: |cannot ")
      set_tests_properties(${lower}_host_check${tail} ${lower}_host_info${tail} PROPERTIES TIMEOUT 600)
    endforeach()
  endif()

  # The plug-in's own suites in tests/<name>: <Name>*Test.cpp in process against the class, and
  # <Name>RenderTest.cpp natively through the test host on the built bundle (NUVEL_<NAME>_BUNDLE) and CLAP
  # library (NUVEL_<NAME>_CLAP). The folder's CMakeLists.txt declares its engine's own programs: a source it names
  # is theirs, not the class's.
  set(own_dir ${CMAKE_SOURCE_DIR}/tests/${lower})
  file(GLOB own_tests CONFIGURE_DEPENDS ${own_dir}/${name}*Test.cpp)
  set(render_test ${own_dir}/${name}RenderTest.cpp)
  list(REMOVE_ITEM own_tests ${render_test})
  if(EXISTS ${own_dir}/CMakeLists.txt)
    file(READ ${own_dir}/CMakeLists.txt engine_list)
    foreach(file ${own_tests})
      get_filename_component(file_name ${file} NAME)
      string(FIND "${engine_list}" "${file_name}" at)
      if(NOT at EQUAL -1)
        list(REMOVE_ITEM own_tests ${file})
      endif()
    endforeach()
  endif()
  if(own_tests AND TARGET nuvel_alloc_counter)
    nuvel_add_gtest(${lower}_tests SOURCES ${own_tests} LIBS nuvel_${lower}_vst3 nuvel_alloc_counter)
    set_target_properties(${lower}_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${tests_dir})
  endif()
  if(EXISTS ${render_test} AND NOT WIN32 AND TARGET nuvel_host_core AND TARGET ${vst3})
    nuvel_add_gtest(${lower}_render_tests SOURCES ${render_test} LIBS nuvel_host_core $<TARGET_NAME_IF_EXISTS:nuvel_dsp>)
    target_compile_definitions(${lower}_render_tests PRIVATE
      NUVEL_${upper}_BUNDLE="${NUVEL_PLUGIN_OUTPUT_DIR}/${product}.vst3")
    set_target_properties(${lower}_render_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${tests_dir})
    add_dependencies(${lower}_render_tests ${vst3})
    if(TARGET ${clap})
      target_compile_definitions(${lower}_render_tests PRIVATE
        NUVEL_${upper}_CLAP="${NUVEL_PLUGIN_OUTPUT_DIR}/${product}.clap")
      add_dependencies(${lower}_render_tests ${clap})
    endif()
  endif()

  # The checks every plug-in class owes, with its own traits when tests/<name> has them.
  if(TARGET nuvel_alloc_counter AND EXISTS ${CMAKE_SOURCE_DIR}/tests/support/PluginHarness.h)
    set(traits "")
    if(EXISTS ${CMAKE_SOURCE_DIR}/tests/${lower}/${product}Harness.h)
      set(traits "#include \"tests/${lower}/${product}Harness.h\"\n")
    endif()
    file(CONFIGURE OUTPUT ${generated}/${product}HarnessTest.cpp CONTENT
"// Made by nuvel_add_plugin: the checks every plug-in class owes, for ${product}.
#include \"${header}\"
#include \"tests/support/PluginHarness.h\"
${traits}
namespace nuvel::test {
INSTANTIATE_TYPED_TEST_SUITE_P(${name}, PluginHarness, ::testing::Types<nuvel::${product}>);
} // namespace nuvel::test
")
    nuvel_add_gtest(${lower}_harness_tests SOURCES ${generated}/${product}HarnessTest.cpp
      LIBS nuvel_${lower}_vst3 nuvel_alloc_counter)
    set_target_properties(${lower}_harness_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${tests_dir})
  endif()

  # The page's tables against the class's own (native: the exporter runs after every build).
  if(NOT CMAKE_CROSSCOMPILING AND EXISTS ${CMAKE_SOURCE_DIR}/tests/support/TableExport.h)
    set(exporter nuvel_${lower}_tables)
    file(CONFIGURE OUTPUT ${generated}/${product}Tables.cpp CONTENT
"// Made by nuvel_add_plugin: writes ${product}'s parameter, preset and macro tables as JSON.
#include \"${header}\"
#include \"tests/support/TableExport.h\"

int main(int argc, char** argv) { return nuvel::test::ExportTables<nuvel::${product}>(argc, argv); }
")
    add_executable(${exporter} ${generated}/${product}Tables.cpp)
    target_link_libraries(${exporter} PRIVATE nuvel_${lower}_vst3 nlohmann_json::nlohmann_json)
    set(json ${CMAKE_BINARY_DIR}/tables/${lower}.json)
    set_target_properties(${exporter} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${tests_dir})
    add_custom_command(TARGET ${exporter} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tables
      COMMAND ${exporter} ${json}
      COMMENT "Writing ${product}'s tables"
      VERBATIM)
    find_program(NUVEL_NODE node)
    if(NUVEL_NODE AND IS_DIRECTORY ${CMAKE_SOURCE_DIR}/web/${lower})
      add_test(NAME ${lower}_page_tables COMMAND ${NUVEL_NODE} --test ${CMAKE_SOURCE_DIR}/tests/web/tables.test.js)
      set_tests_properties(${lower}_page_tables PROPERTIES
        ENVIRONMENT "NUVEL_TABLES=${json};NUVEL_PAGE=${CMAKE_SOURCE_DIR}/web/${lower}" TIMEOUT 120)
    endif()
  endif()

  # The page files each library carries, against the staged page.
  set(stage "")
  if(TARGET ${vst3})
    get_target_property(stage ${vst3} NUVEL_WEB_STAGE)
  endif()
  if(stage AND TARGET ${clap} AND EXISTS ${CMAKE_SOURCE_DIR}/tests/editor/CheckPageBundle.cmake)
    get_target_property(fonts ${vst3} NUVEL_WEB_FONTS)
    set(sources "")
    foreach(library ${vst3} ${clap})
      get_target_property(dir ${library} BINARY_DIR)
      list(APPEND sources ${dir}/web_bundles/${library}.cpp)
    endforeach()
    string(REPLACE ";" "|" sources "${sources}")
    # The fonts are required: a build that cannot make them has stopped before (nuvel_web_fonts).
    set(required kit/js/core.js kit/clean/css/clean.css)
    foreach(font ${NUVEL_WEB_FONT_FILES})
      list(APPEND required kit/clean/fonts/${font})
    endforeach()
    string(REPLACE ";" "|" required "${required}")
    add_test(NAME ${lower}_page_bundle COMMAND ${CMAKE_COMMAND} -DSTAGE=${stage} -DFONTS=${fonts}
      -DREQUIRED=${required} "-DLIBRARIES=$<TARGET_FILE:${vst3}>|$<TARGET_FILE:${clap}>" -DSOURCES=${sources}
      -P ${CMAKE_SOURCE_DIR}/tests/editor/CheckPageBundle.cmake)
  endif()
endfunction()
