// Quorix::Umask: sets the process's file-creation mask for the life of a scope.
//
//   {
//     Quorix::Umask guard{0};          // files and directories get exactly the modes asked for
//     mkdir(path, 0700);
//   }                                  // the previous mask is back
//
// A guard is a Quorix::Finally with one restoring action. If something else changed the mask
// while the guard was alive, the restore still happens and a warning names all three masks.
#pragma once

#include <sys/types.h>

#include "Quorix/Finally.hpp"

namespace Quorix {

class Umask : public Finally {
 public:
  explicit Umask(mode_t mask);
  mode_t previous() const noexcept { return previous_; }

 private:
  mode_t previous_;
};

}  // namespace Quorix
