# nuvel_add_plugin(<Name> SOURCES <files...> [LIBS <targets...>])
# Builds, from one list of sources, the deliverables of plug-in Nuvel<Name> for the platform being built:
#   Nuvel<Name>.vst3 bundle: Contents/x86_64-win/Nuvel<Name>.vst3 (Windows) or Contents/x86_64-linux/Nuvel<Name>.so
#   Nuvel<Name>.clap single file, once the CLAP binding exists (target nuvel_clap).
# Deliverables land in ${CMAKE_BINARY_DIR}/out/. The plug-in class is compiled once per binary interface, because
# its first base (IPlugVST3 or IPlugCLAP) differs; nuvel_vst3 and nuvel_clap bring the matching frame.
set(NUVEL_PLUGIN_OUTPUT_DIR ${CMAKE_BINARY_DIR}/out CACHE INTERNAL "")

function(nuvel_add_plugin name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  set(product Nuvel${name})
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

  if(TARGET nuvel_clap)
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
  endif()
endfunction()
