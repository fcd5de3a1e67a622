# Writes the page's show-timeline.js from a trace (cmake -DTRACE=...
# -DOUTPUT=... -P timeline.cmake): the program's tick count at each scene's
# set-up and the timer divisor it ran at, so that the page can mark the
# scenes at ticks x divisor / 1193182 seconds for the divisor of the show it
# plays (a DRO song runs the same ticks faster).
file(STRINGS "${TRACE}" _lines)
set(_scenes "")
set(_divisor 0)
foreach(_line IN LISTS _lines)
  string(JSON _ev GET "${_line}" ev)
  if(_ev STREQUAL "pit" AND _divisor EQUAL 0)
    string(JSON _divisor GET "${_line}" divisor)
  elseif(_ev STREQUAL "scene")
    string(JSON _scene GET "${_line}" scene)
    string(JSON _tick GET "${_line}" tick)
    list(APPEND _scenes "{\"scene\": ${_scene}, \"tick\": ${_tick}}")
  endif()
endforeach()
list(LENGTH _scenes _count)
if(_count EQUAL 0 OR _divisor EQUAL 0)
  message(FATAL_ERROR "timeline.cmake: no scenes or no timer divisor in ${TRACE}")
endif()
list(JOIN _scenes ",\n    " _scenes)
file(WRITE "${OUTPUT}" "// Generated at build time from a native run: where each scene of the\n"
                       "// built-in show starts, in the program's timer ticks.\n"
                       "window.SHOW_TIMELINE = {\n  divisor: ${_divisor},\n  scenes: [\n    ${_scenes}\n  ]\n};\n")
