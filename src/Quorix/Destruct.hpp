// Quorix::Destruct: whether the process has entered its final teardown.
//
//   ~Writer() { if (Quorix::Destruct::in_dangerous_global_destruction()) return; ... }
//
// Teardown starts when exit() (or the return from main) reaches the objects and handlers of
// the program's start: by then every object the request built is gone, in the reverse order of
// its construction, so nothing destroyed later can rely on them. watch() marks that point; it
// is called by the start-up self-check (Quorix::BinCheck::process, through
// watch_product_program) and by the first question. Nothing here fails.
#pragma once

namespace Quorix::Destruct {

void watch() noexcept;
// watch(), and this process is one of the product's programs: the start-up self-check says so
// here, so that the teardown question needs nothing above this module.
void watch_product_program() noexcept;
bool in_global_destruction() noexcept;
// In teardown inside one of the product's programs (after watch_product_program), never in
// tests.
bool in_dangerous_global_destruction() noexcept;

}  // namespace Quorix::Destruct
