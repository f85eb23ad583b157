#include "Quorix/QUCONF.hpp"

namespace Quorix {

Value& QUCONF() {
  static Value conf = Value::object();
  return conf;
}

}  // namespace Quorix
