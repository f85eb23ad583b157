// Quorix::WPDashboard::LinkState: whether and how this server is linked to the dashboard, as
// the link state file (Paths::CONNECTION_FILE) records it.
//
//   LinkState state{.token_name = name, .connected_at = now, .server_guid = claims.server_guid};
//   file.set_data(state.to_json());                      // written at the file's edge
//   LinkState read = LinkState::from_json(file.get_data());  // and read there
//
// An acceptance writes token_name, connected_at (whole seconds since the epoch), server_guid
// and, when the dashboard named one, account; a link through a live token alone has no file
// and is token_name with its connection_type. A member that is absent stays absent. A member
// stored with another type than its own (a number as server_guid, a text as connected_at),
// and every member this module does not know, is kept as it was stored: to_json gives the
// object back as it was read, and the status report shows such a member as it is stored.
//
// The conversion never fails: a file that holds no JSON object is the reader's to refuse.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Quorix/Value.hpp"

namespace Quorix::WPDashboard {

struct LinkState {
  std::optional<std::string> token_name;       // the name of the link's API token
  std::optional<std::int64_t> connected_at;    // when the link was made
  std::optional<std::string> server_guid;      // the dashboard's identifier of this server
  std::optional<std::string> account;          // the dashboard account
  std::optional<std::string> connection_type;  // a link through a live token: which kind
  // The members not held above, exactly as stored (a map).
  Value kept = Value::object();

  // The state of a stored object (anything else gives an empty state).
  static LinkState from_json(const Value& object);
  // The object to store.
  Value to_json() const;

  // The text of a text member, as the status report shows it and disconnect revokes it: the
  // text, or the text form of what was stored when it is of another type; "" for none.
  std::string text_of(const std::optional<std::string> LinkState::*member) const;
  // connected_at as stored, whatever its type (null when absent).
  Value connected_at_as_stored() const;
};

}  // namespace Quorix::WPDashboard
