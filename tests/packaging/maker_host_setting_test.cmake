# Configures scratch builds of the source tree with maker hosts that hold "--" and expects each
# configuration to stop on that setting. Run with cmake -P and SOURCE_DIR, SCRATCH_DIR, GENERATOR.
foreach(host "xn--bcher-kva.example" "www.a--b.example" "--")
  file(REMOVE_RECURSE "${SCRATCH_DIR}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${SCRATCH_DIR}" -G "${GENERATOR}"
            "-DKALVORAN_MAKER_HOST=${host}" -DKALVORAN_BUILD_TESTS=OFF -DKALVORAN_BUILD_BENCH=OFF
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors)
  file(REMOVE_RECURSE "${SCRATCH_DIR}")
  if(result EQUAL 0)
    message(FATAL_ERROR "the maker host \"${host}\" was accepted")
  endif()
  if(NOT errors MATCHES "KALVORAN_MAKER_HOST \"${host}\" contains \"--\"")
    message(FATAL_ERROR "the maker host \"${host}\" stopped the configuration for another "
                        "reason:\n${errors}")
  endif()
endforeach()
