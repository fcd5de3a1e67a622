# The 8x8 and 8x16 text-mode fonts, converted at build time (docs/DISPLAY.md).
#
# tools/fontconv reads the Linux console fonts of the Debian package
# console-setup-linux and writes kFont8x8/kFont8x16 (code page 437) into the
# build tree; the generated file is compiled into moonvale_pc.
set(MOONVALE_CONSOLE_FONT_DIR "/usr/share/consolefonts" CACHE PATH
  "Folder with the console-setup-linux fonts (*.psf.gz)")

# Keep in step with kFonts8/kFonts16 in tools/fontconv/fontconv.cpp.
set(_moonvale_font_names Uni2-VGA8 FullGreek-VGA8 Uni2-VGA16 FullGreek-VGA16)
set(_moonvale_font_files "")
foreach(_name IN LISTS _moonvale_font_names)
  set(_file "${MOONVALE_CONSOLE_FONT_DIR}/${_name}.psf.gz")
  if(NOT EXISTS "${_file}")
    message(FATAL_ERROR
      "Console font ${_file} not found. The text-mode fonts are converted "
      "from the Debian package console-setup-linux: install it "
      "(apt-get install console-setup-linux) or set MOONVALE_CONSOLE_FONT_DIR.")
  endif()
  list(APPEND _moonvale_font_files "${_file}")
endforeach()

if(EMSCRIPTEN)
  # The browser build runs the converter of a native build (cmake/web.cmake).
  set(_moonvale_fontconv "${MOONVALE_NATIVE_BUILD}/src/pc/moonvale-fontconv")
else()
  add_executable(moonvale_fontconv ${PROJECT_SOURCE_DIR}/tools/fontconv/fontconv.cpp)
  target_link_libraries(moonvale_fontconv PRIVATE ZLIB::ZLIB)
  set_target_properties(moonvale_fontconv PROPERTIES OUTPUT_NAME moonvale-fontconv)
  set(_moonvale_fontconv moonvale_fontconv)
endif()

set(_moonvale_font_cpp "${CMAKE_CURRENT_BINARY_DIR}/generated/pc/font_data.cpp")
add_custom_command(
  OUTPUT "${_moonvale_font_cpp}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/generated/pc"
  COMMAND "${_moonvale_fontconv}" --font-dir "${MOONVALE_CONSOLE_FONT_DIR}" --output "${_moonvale_font_cpp}"
  DEPENDS ${_moonvale_fontconv} ${_moonvale_font_files}
  COMMENT "Converting the console fonts to code page 437 (8x8, 8x16)"
  VERBATIM)

set(MOONVALE_FONT_SOURCES "${_moonvale_font_cpp}")
