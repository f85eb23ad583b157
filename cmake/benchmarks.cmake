# Benchmarks (QUORIX_BENCHMARKS, on with the tests): every bench/*.cpp is one Google Benchmark
# program, bench_<name>.
file(GLOB QUORIX_BENCHES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/*.cpp)
foreach(bench_src ${QUORIX_BENCHES})
  get_filename_component(name ${bench_src} NAME_WE)
  add_executable(bench_${name} ${bench_src})
  target_link_libraries(bench_${name} PRIVATE quorix benchmark::benchmark)
  target_compile_definitions(bench_${name} PRIVATE QUORIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endforeach()
# The yardstick of bench_accept_answers: the smallest C program that prints the same refusal.
add_executable(bench_minimal_refusal ${PROJECT_SOURCE_DIR}/bench/minimal_refusal.c)
add_dependencies(bench_accept_answers bench_minimal_refusal)
target_compile_definitions(bench_accept_answers PRIVATE
  QUORIX_MINIMAL_REFUSAL="$<TARGET_FILE:bench_minimal_refusal>")
