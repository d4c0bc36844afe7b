#pragma once
// One request of a client being answered line by line, so that a transport can send the reply as
// it is produced and give the other clients their turns between the lines of a long request.
#include <cstddef>
#include <cstdint>
#include <string>

struct RequestRun {
  // The request text without its NUL.
  std::string text;
  // Where the next line starts in `text`.
  size_t position = 0;
  // The client that sent it (an upload belongs to one client).
  uint64_t client = 0;
  // Lines remain to be run.
  bool more = false;
  // The first line is still to come: it carries the token when a password is set.
  bool first = true;
  bool refused = false;
  // Nothing was produced yet: a request that produces nothing is answered with a line end.
  bool silent = true;
  // A request is under way (set by start, cleared when its last line has run).
  bool active = false;

  void start(std::string request, uint64_t from) {
    text = std::move(request);
    position = 0;
    client = from;
    more = true;
    first = true;
    refused = false;
    silent = true;
    active = true;
  }
  void clear() {
    std::string().swap(text);
    position = 0;
    more = false;
    active = false;
  }
};
