#include "Quorix/QUVAR.hpp"

namespace Quorix {

Value& QUVAR() {
  static Value v = Value::object();
  return v;
}

}  // namespace Quorix
