// The page's access to settings.json: its text goes in and out whole, with the provider
// secrets kept in the credential store instead of the file.
#pragma once

#include <string>

#include "app/app_context.hpp"
#include "app/command_table.hpp"

namespace quenbly::app {

// The file's text with stored secrets filled in, or null when there is no file.
CommandReply read_app_config(AppContext& context);

// Stores the document, its secrets moved into the credential store; null on success. A document
// the back end cannot read (the menus cannot be rebuilt from it) is stored, and its reading
// error is the reply.
CommandReply write_app_config(AppContext& context, const std::string& content);

}  // namespace quenbly::app
