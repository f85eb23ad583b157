// Compiled by two_part_results.cmake once per CASE: 0 uses every two-part result and must
// compile; each other case drops one and must not.
#include "Quorix/OrDie.hpp"
#include "Quorix/Transaction/File/JSON.hpp"

void use(Quorix::Transaction::File::JSON& t) {
#if CASE == 0
  auto saved = t.save();
  auto closed = t.close();
  auto aborted = t.abort();
  auto both = t.save_and_close();
  auto converted = Quorix::OrDie::convert_die_to_multi_return([] { return 1; });
  (void)saved, (void)closed, (void)aborted, (void)both, (void)converted;
#elif CASE == 1
  t.save();
#elif CASE == 2
  t.close();
#elif CASE == 3
  t.abort();
#elif CASE == 4
  t.save_and_close();
#elif CASE == 5
  Quorix::OrDie::convert_die_to_multi_return([] { return 1; });
#endif
}
