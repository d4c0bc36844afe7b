#pragma once
// Base of every remote transport (USB serial, Wi-Fi TCP, Bluetooth LE) and owner of the one
// handler of the remote text protocol. A transport collects the bytes of a request up to its NUL,
// and either runs it line by line with runRequest, sending the reply as it is produced, or hands
// the whole text to processRequest; the reply goes back followed by a NUL.
//
// Threads: initialize, tasks, runRequest and processRequest run on the communication thread only,
// so the token and the last-request time below are touched by that one thread and need no lock.
#include <cstddef>
#include <cstdint>
#include <string>

#include "com/RequestRun.h"
#include "porting/RepeatLimiter.h"

class Node;

class ComInterface {
 public:
  // Stores the root (not owned) and registers the transport with Com.
  explicit ComInterface(Node* root);
  ComInterface(const ComInterface&) = delete;
  ComInterface& operator=(const ComInterface&) = delete;

  // Called once on the communication thread before the first tasks(); the base does nothing.
  virtual void initialize();
  // One polling pass: receive, run complete requests, send replies; the base does nothing.
  virtual void tasks();
  // Leaves Com's list, so the list never holds a transport that is gone.
  virtual ~ComInterface();

  // A client's turn in a pass: no further line of its requests runs after this long, so that one
  // that sent a long request (thousands of whole-tree browses) keeps no other client waiting.
  static constexpr int64_t turnUs = 5000;
  // A transport that sends the reply as it is produced runs more lines only while less than this
  // waits to go out: the client's reading paces the rest, and no reply sits whole in memory.
  static constexpr size_t replyWindow = 128 * 1024;

  // A whole reply held at once stops growing here: the lines after the one that passed it are not
  // run (told in the log), so that no request makes the unit hold more than this for its reply.
  static constexpr size_t wholeReplyLimit = 4 * 1024 * 1024;

  // Runs every line of one request (its text without the NUL) and returns the reply text, cut
  // after the line that passed wholeReplyLimit. `client` names the sender (see newClientId); by
  // default the transport itself, for a transport that has one client at a time.
  std::string processRequest(std::string request);
  std::string processRequest(std::string request, uint64_t client);

  // Runs lines of a started request, appending their output to `out`, at least one line per call.
  // Stops after a line when `out` holds outLimit bytes or more, or the monotonic clock passed
  // `deadlineUs` (false: call again to go on), or when the last line has run (true: the reply is
  // complete in `out` but for its NUL, and the run is cleared).
  bool runRequest(RequestRun& run, std::string& out, size_t outLimit, int64_t deadlineUs);

  // A number that names one client of one transport (a TCP connection, a serial host, ...) for as
  // long as it stays; never 0, never given twice.
  static uint64_t newClientId();

 protected:
  Node* const root;
  // The client of processRequest without one.
  const uint64_t ownClient;

  // Tells, at most once a second, that a whole reply was cut at wholeReplyLimit.
  void tellReplyCut();

 private:
  // Runs one line of a request and appends its output.
  void runLine(RequestRun& run, const std::string& line, std::string& reply);

  // The "browse " and "read " commands; false when the path names no node.
  bool browse(const std::string& path, std::string& reply);
  bool read(const std::string& path, std::string& reply);
  // The list transfer commands; nothing is appended when the line is refused.
  void listCommand(int command, const std::string& argument, std::string& reply);

  // The token last handed out on this transport, shared by all its clients.
  std::string token;
  // Monotonic µs of the last "browse " or "read "; "read " reports what changed after it.
  int64_t lastRequest;
  // Cut whole replies, told at most once a second.
  RepeatLimiter cutLines{1000000};
};
