# nuvel_add_plugin(<Name> SOURCES <files...> [LIBS <targets...>])
# Builds, from one list of sources, the deliverables of plug-in Nuvel<Name> for the platform being built:
#   Nuvel<Name>.vst3 bundle: Contents/x86_64-win/Nuvel<Name>.vst3 (Windows) or Contents/x86_64-linux/Nuvel<Name>.so
#   Nuvel<Name>.clap single file, when the CLAP binding (clap/, whose entry every CLAP library carries) is built.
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

# nuvel_web_fonts(<out var>): the folder of the page fonts, or "" when they cannot be made here (no
# woff2_compress, no Inter). scripts/fonts.sh makes them in ${CMAKE_BINARY_DIR}/web/fonts: once while
# configuring, so that the bundles list them, and at build time (target nuvel_web_fonts) when its inputs change.
function(nuvel_web_fonts out)
  get_property(known GLOBAL PROPERTY NUVEL_WEB_FONTS_DIR SET)
  if(known)
    get_property(dir GLOBAL PROPERTY NUVEL_WEB_FONTS_DIR)
    set(${out} "${dir}" PARENT_SCOPE)
    return()
  endif()
  set(dir "")
  find_program(NUVEL_WOFF2_COMPRESS woff2_compress)
  set(script ${CMAKE_SOURCE_DIR}/scripts/fonts.sh)
  if(NUVEL_WOFF2_COMPRESS AND EXISTS ${script})
    set(fonts_dir ${CMAKE_BINARY_DIR}/web/fonts)
    execute_process(COMMAND bash ${script} ${fonts_dir} RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error)
    set(outputs "")
    set(sources "")
    foreach(font ${NUVEL_WEB_FONT_FILES})
      list(APPEND outputs ${fonts_dir}/${font})
      string(REPLACE ".woff2" ".otf" face ${font})
      list(APPEND sources /usr/share/fonts/opentype/inter/${face})
    endforeach()
    if(result EQUAL 0)
      add_custom_command(OUTPUT ${outputs}
        COMMAND bash ${script} ${fonts_dir}
        # fonts.sh keeps files newer than their sources; the outputs must still be newer than the script.
        COMMAND ${CMAKE_COMMAND} -E touch_nocreate ${outputs}
        DEPENDS ${script} ${sources}
        COMMENT "Making the page fonts"
        VERBATIM)
      add_custom_target(nuvel_web_fonts DEPENDS ${outputs})
      set(dir ${fonts_dir})
    else()
      message(WARNING "The page fonts cannot be made; the page bundles carry no fonts.\n${error}")
    endif()
  endif()
  set_property(GLOBAL PROPERTY NUVEL_WEB_FONTS_DIR "${dir}")
  set(${out} "${dir}" PARENT_SCOPE)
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

  # VST 3: the plug-in class is compiled against the VST 3 API base.
  set(vst3 ${product}_vst3)
  add_library(${vst3} MODULE ${P_SOURCES})
  target_link_libraries(${vst3} PRIVATE nuvel_vst3 ${P_LIBS})
  target_compile_definitions(${vst3} PRIVATE NUVEL_API_VST3=1)
  set_target_properties(${vst3} PROPERTIES
    PREFIX "" OUTPUT_NAME ${product} SUFFIX ${suffix}
    LIBRARY_OUTPUT_DIRECTORY ${NUVEL_PLUGIN_OUTPUT_DIR}/${product}.vst3/Contents/${arch}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(NOT WIN32)
    target_link_options(${vst3} PRIVATE -Wl,--no-undefined)
  endif()
  set_property(GLOBAL APPEND PROPERTY NUVEL_VST3_BUNDLES ${NUVEL_PLUGIN_OUTPUT_DIR}/${product}.vst3)
  set(libraries ${vst3})

  if(TARGET nuvel_clap AND TARGET nuvel_clap_binding)
    set(clap ${product}_clap)
    add_library(${clap} MODULE ${P_SOURCES})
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
endfunction()
