#include "Quorix/Transaction/File/Read/JSON.hpp"

#include "Quorix/Autodie.hpp"
#include "Quorix/JSON.hpp"
#include "Quorix/LoadFile/ReadFast.hpp"

namespace Quorix::Transaction::File::Read {

Value JSON::_init_data(const FileHandle& fh) {
  if (Autodie::stat(fh).st_size == 0) return nullptr;
  std::string text;
  LoadFile::ReadFast::read_all_fast(fh, text);
  return Quorix::JSON::Load(text);
}

}  // namespace Quorix::Transaction::File::Read
