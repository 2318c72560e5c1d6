# Runs one fuzz target for a fixed number of inputs on its seed corpus, with a
# fixed seed. New inputs and any crash file go to a scratch folder emptied first,
# never into the checked-in corpus.
# cmake -DFUZZER=... -DCORPUS=... -DSCRATCH=... -DRUNS=... -P run_fuzz_target.cmake
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}/new")
execute_process(
  COMMAND "${FUZZER}" "${SCRATCH}/new" "${CORPUS}" -runs=${RUNS} -seed=1 -timeout=10 -rss_limit_mb=2048
          -print_final_stats=1 "-artifact_prefix=${SCRATCH}/"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${result}); the input that did it is in ${SCRATCH}")
endif()
