#include "Quorix/Server/Type/Profile/Descriptions.hpp"

namespace Quorix::Server::Type::Profile::Descriptions {

const Value& META_() {
  static const Value meta = {
      {"STANDARD", {{"name", "Standard"}, {"description", "A server that runs every role."}}},
      {"MAILNODE", {{"name", "Mail Node"}, {"description", "A server that handles mail for its parent."}}},
      {"DNSNODE", {{"name", "DNS Node"}, {"description", "A server that answers DNS queries for its parent."}}},
      {"DATABASENODE", {{"name", "Database Node"}, {"description", "A server that hosts databases for its parent."}}},
  };
  return meta;
}

}  // namespace Quorix::Server::Type::Profile::Descriptions
