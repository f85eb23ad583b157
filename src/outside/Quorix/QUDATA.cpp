#include "Quorix/QUDATA.hpp"

namespace Quorix {

Value& QUDATA() {
  static Value data = Value::object();
  return data;
}

}  // namespace Quorix
