# Records the CPU time (user and system seconds) of every build step in <build>/cpu-steps.log,
# for scripts/build-costs: scripts/build <folder> <type> -DCMAKE_PROJECT_INCLUDE=<this file>.
# Steps share the machine with others, so their wall time says less than their CPU time.
set(_vesko_step_log "${CMAKE_BINARY_DIR}/cpu-steps.log")
foreach(kind COMPILE:OBJECT LINK:TARGET CUSTOM:OUTPUT)
  string(REPLACE ":" ";" kind "${kind}")
  list(GET kind 0 rule)
  list(GET kind 1 placeholder)
  set_property(GLOBAL PROPERTY RULE_LAUNCH_${rule}
    "/usr/bin/time -a -o ${_vesko_step_log} -f \"%U %S <${placeholder}>\"")
endforeach()
