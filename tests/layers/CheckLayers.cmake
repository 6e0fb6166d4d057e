# Fails when a source file crosses a layer:
#  - src/core runs headless: it includes nothing from src/gui and no Qt GUI or Widgets header;
#  - the simulator (core/sim) is chosen at start only: outside src/core/sim it is included by the
#    start-up (src/main.cpp, src/cli) and by the simulator's own window pieces (src/gui/sim);
#  - no window code talks to the DALI gateways but through DaliSession: in src/gui the gateway bus
#    (core/dali/DaliGatewayBus.h) is included only where the bus is made (the application object, the simulator).
# Run as: cmake -DSRC=<source folder> -P CheckLayers.cmake
if(NOT SRC)
  message(FATAL_ERROR "CheckLayers.cmake: pass -DSRC=<source folder>")
endif()

set(failures "")
file(GLOB_RECURSE core_files "${SRC}/core/*.h" "${SRC}/core/*.cpp")
foreach(f IN LISTS core_files)
  file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(line MATCHES "[\"<]gui/" OR line MATCHES "<Qt(Widgets|Gui|Charts|Multimedia)/" OR
       line MATCHES "<Q(Widget|Dialog|MainWindow|Application|MessageBox|PushButton|Label|LineEdit)>")
      file(RELATIVE_PATH rel "${SRC}" "${f}")
      string(APPEND failures "  ${rel}: ${line} (core must not include window code)\n")
    endif()
  endforeach()
endforeach()

file(GLOB_RECURSE all_files "${SRC}/*.h" "${SRC}/*.cpp")
foreach(f IN LISTS all_files)
  file(RELATIVE_PATH rel "${SRC}" "${f}")
  if(rel MATCHES "^core/sim/" OR rel MATCHES "^gui/sim/" OR rel MATCHES "^cli/" OR rel STREQUAL "main.cpp")
    continue()
  endif()
  file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(line MATCHES "[\"<]core/sim/")
      string(APPEND failures "  ${rel}: ${line} (the simulator is chosen at start-up only)\n")
    endif()
  endforeach()
endforeach()

file(GLOB_RECURSE gui_files "${SRC}/gui/*.h" "${SRC}/gui/*.cpp")
foreach(f IN LISTS gui_files)
  file(RELATIVE_PATH rel "${SRC}" "${f}")
  if(rel MATCHES "^gui/sim/" OR rel MATCHES "^gui/app/CLumideskApp\\.")
    continue()
  endif()
  file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(line MATCHES "[\"<]core/dali/DaliGatewayBus\\.h")
      string(APPEND failures "  ${rel}: ${line} (window code asks the DALI session, never the gateway bus)\n")
    endif()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "Layer rules broken:\n${failures}")
endif()
message(STATUS "Layer rules hold")
