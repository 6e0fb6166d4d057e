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

# Adds to `failures` every include matching `pattern` in `files`, except in files (relative to SRC) matching `skip`.
function(forbid_includes files skip pattern reason)
  set(found "${failures}")
  foreach(f IN LISTS files)
    file(RELATIVE_PATH rel "${SRC}" "${f}")
    if(rel MATCHES "${skip}")
      continue()
    endif()
    file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      if(line MATCHES "${pattern}")
        string(APPEND found "  ${rel}: ${line} (${reason})\n")
      endif()
    endforeach()
  endforeach()
  set(failures "${found}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE all_files "${SRC}/*.h" "${SRC}/*.cpp")
forbid_includes("${all_files}" "^(core/sim/|gui/sim/|cli/|main\\.cpp$)" "[\"<]core/sim/"
                "the simulator is chosen at start-up only")
file(GLOB_RECURSE gui_files "${SRC}/gui/*.h" "${SRC}/gui/*.cpp")
forbid_includes("${gui_files}" "^(gui/sim/|gui/app/CLumideskApp\\.)" "[\"<]core/dali/DaliGatewayBus\\.h"
                "window code asks the DALI session, never the gateway bus")

if(failures)
  message(FATAL_ERROR "Layer rules broken:\n${failures}")
endif()
message(STATUS "Layer rules hold")
