#include "http/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/api_error.h"

namespace zcloud {

using Clock = std::chrono::steady_clock;

namespace {

thread_local ConnectionState* tlsConn = nullptr;

bool headersEnd(const char* p, size_t n) {
  static constexpr std::string_view kBlankLine = "\r\n\r\n";
  return std::string_view(p, n).find(kBlankLine) != std::string_view::npos;
}

// Whether the socket holds a whole request line and headers not read yet.
bool waitingHeaders(int fd) {
  char probe[4096];
  const ssize_t n = ::recv(fd, probe, sizeof probe, MSG_PEEK | MSG_DONTWAIT);
  return n > 0 && headersEnd(probe, static_cast<size_t>(n));
}

int msUntil(Clock::time_point t) {
  const auto d = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
  return d < 0 ? 0 : static_cast<int>(d);
}

std::string addressOf(const sockaddr_storage& a) {
  char buf[INET6_ADDRSTRLEN] = {0};
  if (a.ss_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, buf, sizeof buf);
  else if (a.ss_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, buf, sizeof buf);
  return buf;
}

int portOf(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return 0;
}

const char* reason(int status) {
  switch (status) {
    case 408:
      return "Request Timeout";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 503:
      return "Service Unavailable";
    default:
      return "Error";
  }
}

// A socket stream with a read buffer, the request's deadlines and the header byte cap. The server
// stops waiting as soon as it is told to stop.
class ConnStream : public httplib::Stream {
 public:
  ConnStream(int fd, ConnectionState& st, const ServerLimits& lim, const std::atomic<socket_t>& svr)
      : fd_(fd), st_(st), lim_(lim), svr_(svr) {}

  bool is_readable() const override { return off_ < len_ || waitReadable(lim_.readTimeoutMs); }
  bool is_writable() const override {
    pollfd p{fd_, POLLOUT, 0};
    return ::poll(&p, 1, lim_.readTimeoutMs) > 0 && !(p.revents & (POLLERR | POLLHUP | POLLNVAL));
  }

  ssize_t read(char* ptr, size_t size) override {
    if (off_ >= len_) {
      if (!waitReadable(lim_.readTimeoutMs)) return -1;
      const ssize_t n = ::recv(fd_, buf_, sizeof buf_, 0);
      if (n <= 0) return n;
      off_ = 0;
      len_ = static_cast<size_t>(n);
      if (st_.reserved && st_.phase == ConnectionState::Phase::Headers && !st_.headersIn) {
        // The blank line may straddle two reads: the last bytes of the one before come first.
        const std::string seen = tail_ + std::string(buf_, len_);
        st_.headersIn = headersEnd(seen.data(), seen.size());
        tail_ = seen.substr(seen.size() - std::min<size_t>(seen.size(), 3));
      }
    }
    size_t n = std::min(size, len_ - off_);
    if (st_.phase == ConnectionState::Phase::Headers) {
      // httplib refuses a line over 8 KiB with a bare 400 and no cause: count lines here too.
      for (size_t i = 0; i < n; ++i) lineBytes_ = buf_[off_ + i] == '\n' ? 0 : lineBytes_ + 1;
      if (st_.headerBytes + n > lim_.maxHeaderBytes || lineBytes_ > kMaxLine) {
        st_.headersTooLarge = true;
        return -1;
      }
      st_.headerBytes += n;
    }
    std::memcpy(ptr, buf_ + off_, n);
    off_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    return ::send(fd_, ptr, size, MSG_NOSIGNAL);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { names(false, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { names(true, ip, port); }
  socket_t socket() const override { return fd_; }

  // Waits for the first byte of the next request: false when the connection stays idle for the
  // time-out, closes, or the server stops.
  bool waitForRequest(int timeoutMs) {
    if (off_ < len_) return true;
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (svr_ != INVALID_SOCKET) {
      const int left = msUntil(until);
      pollfd p{fd_, POLLIN, 0};
      const int r = ::poll(&p, 1, std::min(left, 100));
      if (r > 0) return !(p.revents & (POLLERR | POLLNVAL));
      if (r < 0 && errno != EINTR) return false;
      if (left == 0) return false;
    }
    return false;
  }

 private:
  // Readable within the read time-out and the phase's deadline, in short slices so that a stop of
  // the server is seen.
  bool waitReadable(int timeoutMs) const {
    auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const bool bounded = st_.phase != ConnectionState::Phase::InHandler;
    const bool byDeadline = bounded && st_.deadline <= until;
    if (byDeadline) until = st_.deadline;
    while (svr_ != INVALID_SOCKET) {
      const int left = msUntil(until);
      pollfd p{fd_, POLLIN, 0};
      const int r = ::poll(&p, 1, std::min(left, 100));
      if (r > 0) return true;
      if (r < 0 && errno != EINTR) return false;
      if (left == 0) {
        if (byDeadline) st_.timedOut = true;
        return false;
      }
    }
    return false;
  }

  void names(bool local, std::string& ip, int& port) const {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    const int rc = local ? getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len)
                         : getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    if (rc != 0) return;
    ip = addressOf(a);
    port = portOf(a);
  }

  int fd_;
  ConnectionState& st_;
  const ServerLimits& lim_;
  const std::atomic<socket_t>& svr_;
  static constexpr size_t kMaxLine = 8000;
  char buf_[16 * 1024];
  size_t off_ = 0, len_ = 0;
  std::string tail_;  // the last bytes read while headers were coming
  size_t lineBytes_ = 0;
};

}  // namespace

ConnectionState* currentConnection() { return tlsConn; }

HttpServer::HttpServer(ServerLimits limits) : limits_(limits) {
  // SO_REUSEADDR only: no SO_REUSEPORT, so a second service cannot bind the same port and take
  // half of the connections; its bind fails.
  set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  const size_t maxThreads = std::max(limits_.maxThreads, limits_.maxConnections + 16);
  new_task_queue = [maxThreads] { return new ElasticPool(8, maxThreads); };
}

int HttpServer::bindLoopback(int port) {
  const int bound = port == 0 ? bind_to_any_port("127.0.0.1") : (bind_to_port("127.0.0.1", port) ? port : -1);
  // httplib listens with an accept queue of 5: a burst of new connections overflows it, the kernel
  // drops their handshakes and each client waits a second or more per retry, or gives up. Listening
  // again on the bound socket only lengthens the queue.
  if (bound > 0) ::listen(svr_sock_, static_cast<int>(limits_.maxConnections));
  return bound;
}

void HttpServer::startBody() {
  if (ConnectionState* st = tlsConn) {
    st->phase = ConnectionState::Phase::Body;
    st->deadline = Clock::now() + std::chrono::milliseconds(st->bodyTimeoutMs);
  }
}

size_t HttpServer::openConnections() {
  std::lock_guard lk(countMutex_);
  return open_;
}

bool HttpServer::admit(ConnectionState& st, int& refusal) {
  std::lock_guard lk(countMutex_);
  const size_t keptRoom = std::min(limits_.reservedConnections, limits_.maxConnections);
  auto mine = perClient_.find(st.peer);
  const size_t held = mine == perClient_.end() ? 0 : mine->second;
  if (ordinary_ < limits_.maxConnections - keptRoom && held < limits_.maxConnectionsPerClient) {
    ++perClient_[st.peer];
    ++ordinary_;
    ++open_;
    st.reserved = false;
    return true;
  }
  st.reserved = true;
  if (kept_ < keptRoom) {
    ++kept_;
  } else {
    // The room is full: the oldest place not yet held goes to this connection. A request that came
    // whole (read by its thread, or waiting in its socket) is decided by the gate in a moment and
    // keeps its place until then.
    auto victim = std::find_if(unproven_.begin(), unproven_.end(), [](ConnectionState* c) {
      if (!c->headersIn && waitingHeaders(c->fd)) c->headersIn = true;
      return !c->headersIn;
    });
    if (victim == unproven_.end()) {
      refusal = 429;
      return false;
    }
    (*victim)->displaced = true;
    // Its thread wakes at once and reads the end of the stream; the descriptor stays open until
    // that thread has released it (under this lock).
    ::shutdown((*victim)->fd, SHUT_RD);
    unproven_.erase(victim);
  }
  unproven_.push_back(&st);
  ++open_;
  return true;
}

bool HttpServer::release(ConnectionState& st) {
  std::lock_guard lk(countMutex_);
  --open_;
  if (!st.reserved) {
    --ordinary_;
    auto it = perClient_.find(st.peer);
    if (it != perClient_.end() && --it->second == 0) perClient_.erase(it);
    return false;
  }
  if (st.displaced) return true;  // its place went to the connection that displaced it
  --kept_;
  if (!st.holds) unproven_.remove(&st);
  return false;
}

bool HttpServer::holdKeptPlace() {
  ConnectionState* st = tlsConn;
  if (!st || !st->reserved || !st->server) return true;
  std::lock_guard lk(st->server->countMutex_);
  if (st->displaced) return false;
  if (!st->holds) {
    st->holds = true;
    st->server->unproven_.remove(st);
  }
  return true;
}

void HttpServer::lingeringClose(int fd) {
  // The client may still be sending the body of a refused request: stop writing, read what comes
  // for a short while (into nothing), then close, so the refusal is read instead of a reset.
  ::shutdown(fd, SHUT_WR);
  const auto until = Clock::now() + std::chrono::milliseconds(2000);
  char sink[16 * 1024];
  size_t drained = 0;
  while (drained < 64u * 1024 * 1024) {
    const int left = msUntil(until);
    if (left == 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, left) <= 0) break;
    const ssize_t n = ::recv(fd, sink, sizeof sink, 0);
    if (n <= 0) break;
    drained += static_cast<size_t>(n);
  }
  ::close(fd);
}

void HttpServer::answerAndClose(int fd, int status) {
  const char* code = status == 429   ? "TOO_MANY_CONNECTIONS"
                     : status == 431 ? "HEADERS_TOO_LARGE"
                     : status == 408 ? "REQUEST_TIMEOUT"
                                     : "UNAVAILABLE";
  const ErrorSpec* spec = ErrorCode::find(code);
  ApiError e;
  e.status = status;
  e.code = code;
  e.message = spec ? std::string(spec->text) : e.message;
  const std::string body = e.body().dump();
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
                     "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  const std::string all = head + body;
  pollfd p{fd, POLLOUT, 0};
  if (::poll(&p, 1, 1000) > 0) (void)::send(fd, all.data(), all.size(), MSG_NOSIGNAL);
  lingeringClose(fd);
}

bool HttpServer::process_and_close_socket(socket_t sock) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  getpeername(sock, reinterpret_cast<sockaddr*>(&a), &len);
  ConnectionState st;
  st.fd = sock;
  st.peer = addressOf(a);
  st.server = this;
  st.bodyTimeoutMs = limits_.bodyTimeoutMs;
  // A local client sends its request with the connection: it may be here already.
  st.headersIn = waitingHeaders(sock);
  int refusal = 0;
  if (!admit(st, refusal)) {
    answerAndClose(sock, refusal);
    return true;
  }
  tlsConn = &st;
  ConnStream strm(sock, st, limits_, svr_sock_);
  size_t count = keep_alive_max_count_;
  bool first = true;
  bool drain = false;
  bool answeredAny = false;
  // The kept room is held only by a request that comes at once.
  const int headerMs = st.reserved ? std::min(limits_.headerTimeoutMs, limits_.keptHeaderTimeoutMs)
                                   : limits_.headerTimeoutMs;
  while (svr_sock_ != INVALID_SOCKET && count > 0) {
    if (!strm.waitForRequest(first ? headerMs : limits_.keepAliveTimeoutMs)) break;
    first = false;
    st.phase = ConnectionState::Phase::Headers;
    st.requestStart = Clock::now();
    st.deadline = st.requestStart + std::chrono::milliseconds(headerMs);
    st.headerBytes = 0;
    st.headersTooLarge = st.timedOut = st.closeAfter = false;
    bool closed = false;
    const bool answered = process_request(strm, count == 1, closed, nullptr);
    answeredAny = answeredAny || answered;
    if (st.phase == ConnectionState::Phase::Headers && (st.headersTooLarge || st.timedOut)) {
      // httplib gives up on a request line it could not read without answering: answer here.
      if (!answered) {
        tlsConn = nullptr;
        release(st);
        answerAndClose(sock, st.headersTooLarge ? 431 : 408);
        return true;
      }
      drain = true;
      break;
    }
    if (!answered || closed) break;
    if (st.closeAfter) {
      drain = true;
      break;
    }
    if (st.reserved) break;
    --count;
  }
  tlsConn = nullptr;
  const bool displaced = release(st);
  if (displaced && !answeredAny) {
    // A newer connection took its place before it showed a request that may hold one.
    answerAndClose(sock, 429);
  } else if (drain) {
    lingeringClose(sock);
  } else {
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
  }
  return true;
}

// ---- the pool --------------------------------------------------------------------------------------

ElasticPool::ElasticPool(size_t initial, size_t max) : max_(max) {
  std::lock_guard lk(mutex_);
  for (size_t i = 0; i < initial; ++i) threads_.emplace_back([this] { work(); });
}

ElasticPool::~ElasticPool() { shutdown(); }

void ElasticPool::enqueue(std::function<void()> fn) {
  std::lock_guard lk(mutex_);
  jobs_.push_back(std::move(fn));
  if (idle_ <= jobs_.size() - 1 && threads_.size() < max_) threads_.emplace_back([this] { work(); });
  cv_.notify_one();
}

void ElasticPool::shutdown() {
  {
    std::lock_guard lk(mutex_);
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  std::lock_guard lk(mutex_);
  threads_.clear();
}

void ElasticPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lk(mutex_);
      ++idle_;
      cv_.wait(lk, [this] { return stopping_ || !jobs_.empty(); });
      --idle_;
      if (jobs_.empty()) return;  // stopping, nothing left
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace zcloud
