// The HTTP server under the router: cpp-httplib's request parsing with connection handling of our
// own, so that slow or idle clients cannot take the service down.
// - every connection gets a thread at once (the pool grows up to maxThreads), so requests never wait
//   behind a slow connection, and /api/health answers while other requests are busy;
// - a cap on open connections in all and on the ordinary ones of each client address, with a room
//   of its own kept beyond it for /api/health and for requests that carry a valid session (every
//   client of this service is on 127.0.0.1, so a cap per address alone would shut everybody out).
//   One address holds at most its ordinary cap plus the kept room, well below the total. A
//   connection admitted into the kept room has a short wait for its request and serves one such
//   request, then closes; anything else there is refused with 429 TOO_MANY_CONNECTIONS. A place
//   there is held for good only once the request has shown a session or health: while the room is
//   full, a new connection takes the place of the oldest one whose headers have not all come,
//   which is answered 429 and closed, so idle or slow connections cannot keep the room, and a
//   request that came whole is always decided;
// - time-outs: per read, for the request line and headers as a whole, for the body as a whole, and
//   for an idle kept-alive connection;
// - a cap on the bytes of the request line and headers (431 HEADERS_TOO_LARGE);
// - a refusal answered before its body was read closes the connection after a short drain, so the
//   client reads the answer instead of a reset.
#pragma once
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace zcloud {

struct ServerLimits {
  size_t maxConnectionsPerClient = 256;  // ordinary connections of one client address
  size_t maxConnections = 512;           // httplib answers 500 on descriptors above 1024 (select)
  size_t reservedConnections = 64;       // of maxConnections, kept for health and signed-in requests
  int keptHeaderTimeoutMs = 1000;        // a connection in the kept room, for its request line and headers
  size_t maxThreads = 600;               // above maxConnections, so a refusal always finds a thread
  int readTimeoutMs = 5000;              // one read that waits longer ends the connection
  int headerTimeoutMs = 10000;           // request line and headers, from their first byte
  int bodyTimeoutMs = 30000;             // a whole body
  int keepAliveTimeoutMs = 5000;         // an idle connection between requests
  size_t maxHeaderBytes = 32 * 1024;
};

// What the connection loop knows about the request being handled on this thread.
struct ConnectionState {
  int fd = -1;
  std::string peer;
  enum class Phase { Headers, Body, InHandler } phase = Phase::Headers;
  std::chrono::steady_clock::time_point requestStart;
  std::chrono::steady_clock::time_point deadline;
  size_t headerBytes = 0;
  bool headersTooLarge = false;
  bool timedOut = false;
  bool closeAfter = false;  // the body was not read (or must not be trusted): close after answering
  bool reserved = false;    // admitted into the kept room: health or a valid session only
  int bodyTimeoutMs = 30000;
  // Kept room only, under the server's count lock (headersIn is also set by the connection's thread):
  std::atomic<bool> headersIn{false};  // its request line and headers have all come
  bool holds = false;                  // the request showed health or a session: the place is its own
  bool displaced = false;              // a newer connection took the place
  class HttpServer* server = nullptr;
};

// The state of the request on the calling thread (nullptr outside a connection).
ConnectionState* currentConnection();

class HttpServer : public httplib::Server {
 public:
  explicit HttpServer(ServerLimits limits);
  const ServerLimits& limits() const { return limits_; }
  // Binds 127.0.0.1:port (0: a free port) and returns the port, or -1.
  int bindLoopback(int port);
  // Called from a handler: the body is about to be read (starts its time-out).
  static void startBody();
  // Open connections now (all clients).
  size_t openConnections();
  // Called from the gate for a connection of the kept room whose request is health or signed in:
  // the place becomes its own. False when a newer connection has already taken it.
  static bool holdKeptPlace();

 private:
  bool process_and_close_socket(socket_t sock) override;
  // False: refused (refusal holds the status); otherwise admitted, st.reserved telling into which
  // room.
  bool admit(ConnectionState& st, int& refusal);
  // True when the connection had lost its kept place to a newer one.
  bool release(ConnectionState& st);
  void answerAndClose(int fd, int status);
  static void lingeringClose(int fd);

  ServerLimits limits_;
  std::mutex countMutex_;
  std::unordered_map<std::string, size_t> perClient_;  // ordinary connections per address
  size_t open_ = 0;
  size_t ordinary_ = 0;
  size_t kept_ = 0;                       // places of the kept room in use
  std::list<ConnectionState*> unproven_;  // kept places not yet held, oldest first
};

// A task queue that starts a thread for a job when none is idle, up to a maximum.
class ElasticPool : public httplib::TaskQueue {
 public:
  ElasticPool(size_t initial, size_t max);
  ~ElasticPool() override;
  void enqueue(std::function<void()> fn) override;
  void shutdown() override;

 private:
  void work();
  size_t max_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::list<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace zcloud
