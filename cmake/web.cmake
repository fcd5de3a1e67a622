# The browser build (cmake --preset web, emscripten's toolchain): the
# virtual PC, the demo, the built-in files and the web host, linked into
# moonvale.js and moonvale.wasm beside the page's files in site/
# (docs/WEB.md). The build-time generators run natively: MOONVALE_NATIVE_BUILD
# is a native build of this tree (scripts/web.sh makes it), whose font
# converter, asset generator and program (for the show's timeline) are run.
set(MOONVALE_NATIVE_BUILD "${PROJECT_SOURCE_DIR}/build" CACHE PATH
  "A native build of moonvale whose generators the web build runs")
foreach(_tool src/pc/moonvale-fontconv moonvale-assetgen moonvale)
  if(NOT EXISTS "${MOONVALE_NATIVE_BUILD}/${_tool}")
    message(FATAL_ERROR "The web build runs ${MOONVALE_NATIVE_BUILD}/${_tool} of a native build: "
                        "build natively first (bash scripts/build.sh) or set MOONVALE_NATIVE_BUILD.")
  endif()
endforeach()

# The program's exit unwinds by an exception (pc::ProcessExit): JavaScript-
# based exceptions, which ASYNCIFY can suspend through.
add_compile_options(-fexceptions)

add_subdirectory(src/pc)
add_subdirectory(src/demo)

set(MOONVALE_ASSETS_DIR "${CMAKE_CURRENT_BINARY_DIR}/assets")
set(MOONVALE_ASSETS_GEN "${CMAKE_CURRENT_BINARY_DIR}/generated/assets")
add_custom_command(
  OUTPUT "${MOONVALE_ASSETS_DIR}/MANIFEST" "${MOONVALE_ASSETS_GEN}/builtin_files.S"
         "${MOONVALE_ASSETS_GEN}/builtin_files.cpp"
  COMMAND "${MOONVALE_NATIVE_BUILD}/moonvale-assetgen" "${MOONVALE_ASSETS_DIR}" --embed "${MOONVALE_ASSETS_GEN}" --wasm
  COMMAND "${CMAKE_COMMAND}" -E touch "${MOONVALE_ASSETS_DIR}/MANIFEST" "${MOONVALE_ASSETS_GEN}/builtin_files.S"
          "${MOONVALE_ASSETS_GEN}/builtin_files.cpp"
  DEPENDS "${MOONVALE_NATIVE_BUILD}/moonvale-assetgen"
  COMMENT "Generating the built-in asset set (wasm)"
  VERBATIM)
enable_language(ASM)
add_library(moonvale_assets STATIC "${MOONVALE_ASSETS_GEN}/builtin_files.S" "${MOONVALE_ASSETS_GEN}/builtin_files.cpp")
target_link_libraries(moonvale_assets PUBLIC moonvale_pc)

add_subdirectory(src/host/web)
