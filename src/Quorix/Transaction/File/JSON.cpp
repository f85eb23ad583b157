#include "Quorix/Transaction/File/JSON.hpp"

#include <cerrno>
#include <cstring>

#include "Quorix/Autodie.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/JSON.hpp"

namespace Quorix::Transaction::File {

JSON::JSON(const Options& options, NoThrow) : Base(options) {}

JSON::JSON(const Options& options) : Base(options) {
  if (!_fh.is_open())
    throw Exception::IO("The system failed to open the file “[_1]” because of an error: [_2]",
                        {options.path, std::strerror(ENOENT)},
                        {{"path", options.path}, {"error", std::strerror(ENOENT)}, {"errno", ENOENT}});
}

std::unique_ptr<JSON> JSON::open(const Options& options) {
  std::unique_ptr<JSON> txn(new JSON(options, NoThrow{}));
  if (!txn->is_open()) return nullptr;
  return txn;
}

namespace {
bool write_with(Base& object, std::string (*encode)(const Value&)) {
  return Autodie::print(object._handle(), encode(object.get_data()));
}
}  // namespace

bool JSON::_writer(Base& object, off_t) { return write_with(object, &Quorix::JSON::Dump); }
bool JSON::_writer_canonical(Base& object, off_t) { return write_with(object, &Quorix::JSON::canonical_dump); }
bool JSON::_writer_pretty_canonical(Base& object, off_t) {
  return write_with(object, &Quorix::JSON::pretty_canonical_dump);
}

bool JSON::save_or_die(const SaveOptions& options) {
  SaveOptions o = options;
  o.write_cr = &JSON::_writer;
  return _save_or_die(std::move(o));
}

bool JSON::save_canonical_or_die() {
  SaveOptions o;
  o.write_cr = &JSON::_writer_canonical;
  return _save_or_die(std::move(o));
}

bool JSON::save_pretty_canonical_or_die() {
  SaveOptions o;
  o.write_cr = &JSON::_writer_pretty_canonical;
  return _save_or_die(std::move(o));
}

}  // namespace Quorix::Transaction::File
