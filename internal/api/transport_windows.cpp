// The Windows build's transport: WinHTTP, which verifies certificates
// against the system's store and takes the system's proxy settings.
//
// WinHTTP's own time limits apply to each network operation separately, so a
// server that trickles its reply a byte at a time would never trip them. The
// requests therefore run in WinHTTP's asynchronous mode: this thread waits
// for each completion until the request's deadline, and at the deadline
// closes the request, which cancels whatever is pending.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "internal/api/api.h"
#include "internal/text/text.h"
#include "internal/winsys/sysdll_windows.h"

namespace ostriva::api {
namespace {

// WinHTTP is not one of the libraries Windows always takes from its own
// folder: it is bound from there at first use, never from the program's
// folder. These stand in for the library's functions of the same names.
template <class Fn>
using WinHttpFunction = winsys::SystemFunction<Fn>;
constexpr const wchar_t* kWinHttp = L"winhttp.dll";
const WinHttpFunction<decltype(&::WinHttpAddRequestHeaders)> WinHttpAddRequestHeaders{
    kWinHttp, "WinHttpAddRequestHeaders"};
const WinHttpFunction<decltype(&::WinHttpCloseHandle)> WinHttpCloseHandle{kWinHttp,
                                                                          "WinHttpCloseHandle"};
const WinHttpFunction<decltype(&::WinHttpConnect)> WinHttpConnect{kWinHttp, "WinHttpConnect"};
const WinHttpFunction<decltype(&::WinHttpCrackUrl)> WinHttpCrackUrl{kWinHttp, "WinHttpCrackUrl"};
const WinHttpFunction<decltype(&::WinHttpOpen)> WinHttpOpen{kWinHttp, "WinHttpOpen"};
const WinHttpFunction<decltype(&::WinHttpOpenRequest)> WinHttpOpenRequest{kWinHttp,
                                                                          "WinHttpOpenRequest"};
const WinHttpFunction<decltype(&::WinHttpQueryDataAvailable)> WinHttpQueryDataAvailable{
    kWinHttp, "WinHttpQueryDataAvailable"};
const WinHttpFunction<decltype(&::WinHttpQueryHeaders)> WinHttpQueryHeaders{kWinHttp,
                                                                            "WinHttpQueryHeaders"};
const WinHttpFunction<decltype(&::WinHttpReadData)> WinHttpReadData{kWinHttp, "WinHttpReadData"};
const WinHttpFunction<decltype(&::WinHttpReceiveResponse)> WinHttpReceiveResponse{
    kWinHttp, "WinHttpReceiveResponse"};
const WinHttpFunction<decltype(&::WinHttpSendRequest)> WinHttpSendRequest{kWinHttp,
                                                                          "WinHttpSendRequest"};
const WinHttpFunction<decltype(&::WinHttpSetOption)> WinHttpSetOption{kWinHttp, "WinHttpSetOption"};
const WinHttpFunction<decltype(&::WinHttpSetStatusCallback)> WinHttpSetStatusCallback{
    kWinHttp, "WinHttpSetStatusCallback", WINHTTP_INVALID_STATUS_CALLBACK};
const WinHttpFunction<decltype(&::WinHttpSetTimeouts)> WinHttpSetTimeouts{kWinHttp,
                                                                          "WinHttpSetTimeouts"};

using Clock = std::chrono::steady_clock;

std::wstring wide(std::string_view s) {
  std::u16string u = text::toUtf16(s);
  return std::wstring(u.begin(), u.end());
}

// The system's text for a WinHTTP or Windows error code.
std::string message(DWORD code) {
  HMODULE winhttp = GetModuleHandleW(L"winhttp.dll");
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                FORMAT_MESSAGE_FROM_SYSTEM | (winhttp != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : 0);
  // US English first, as everywhere else in the program, so that the text
  // does not depend on the player's language.
  for (DWORD lang : {DWORD{0x409}, DWORD{0}}) {
    wchar_t* buf = nullptr;
    DWORD n =
        FormatMessageW(flags, winhttp, code, lang, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    if (n != 0 && buf != nullptr) {
      std::string msg = text::fromUtf16(std::u16string_view(reinterpret_cast<char16_t*>(buf), n));
      LocalFree(buf);
      while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r' || msg.back() == ' '))
        msg.pop_back();
      if (!msg.empty()) return msg;
    } else if (buf != nullptr) {
      LocalFree(buf);
    }
  }
  // Wine's WinHTTP has no message table: the texts Windows gives for the
  // errors a player may meet.
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
      return "The operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "The server name or address could not be resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "A connection with the server could not be established";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "The connection with the server was terminated abnormally";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "The server returned an invalid or unrecognized response";
    case ERROR_WINHTTP_REDIRECT_FAILED:
      return "The redirection failed because either the scheme changed or all attempts made to "
             "redirect failed (default is 5 attempts)";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      return "An error occurred in the secure channel support";
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "A security error occurred";
    case ERROR_WINHTTP_SECURE_INVALID_CA:
      return "The certificate chain was issued by an authority that is not trusted";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
      return "The certificate's CN name does not match the passed value";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
      return "The certificate is expired or not yet valid";
    default:
      return "WinHTTP error " + std::to_string(code);
  }
}

// What WinHTTP's callback reports about one request. The callback runs on
// WinHTTP's threads; the requesting thread waits on `cv`.
struct Call {
  std::mutex mu;
  std::condition_variable cv;
  bool completed = false;  // the operation last started has finished
  DWORD error = 0;         // its error, 0 for success
  DWORD bytes = 0;         // bytes a read delivered
  bool closed = false;     // WinHTTP is done with the request and this record
  // A pending read writes here, so it lives as long as the record.
  std::array<char, 64 * 1024> buffer{};
};

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  auto* call = reinterpret_cast<Call*>(context);
  if (call == nullptr) return;
  std::lock_guard<std::mutex> lock(call->mu);
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      call->completed = true;
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      call->bytes = *static_cast<DWORD*>(info);
      call->completed = true;
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      call->bytes = length;
      call->completed = true;
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      call->error = static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError;
      call->completed = true;
      break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      call->closed = true;
      break;
    default:
      return;
  }
  call->cv.notify_all();
}

struct HandleCloser {
  void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

class WinHttpTransport final : public Transport {
 public:
  explicit WinHttpTransport(std::chrono::milliseconds limit) : limit_(limit) {
    // No agent name here: the User-Agent comes with each request's headers.
    // The system-wide proxy settings where the system knows them (Windows
    // 8.1 on), else WinHTTP's own.
    session_.reset(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (!session_)
      session_.reset(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (!session_) {
      openError_ = GetLastError();
      return;
    }
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (!WinHttpSetOption(session_.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                          sizeof protocols)) {
      protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
      WinHttpSetOption(session_.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                       sizeof protocols);
    }
  }

  Result<Response> roundTrip(const Request& req) override {
    const Clock::time_point deadline = Clock::now() + limit_;
    if (!session_) return Error(message(openError_));

    std::wstring url = wide(req.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength =
        parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return Error(message(GetLastError()));
    auto piece = [](const wchar_t* p, DWORD n) {
      return p == nullptr ? std::wstring() : std::wstring(p, n);
    };
    std::wstring host = piece(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path = piece(parts.lpszUrlPath, parts.dwUrlPathLength) +
                        piece(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    Handle connect(WinHttpConnect(session_.get(), host.c_str(), parts.nPort, 0));
    if (!connect) return Error(message(GetLastError()));
    HINTERNET request =
        WinHttpOpenRequest(connect.get(), wide(req.method).c_str(), path.c_str(), nullptr,
                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                           parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
    if (request == nullptr) return Error(message(GetLastError()));

    // Freed once WinHTTP says it is done with the request, since a late
    // callback would still write to it.
    auto* call = new Call;
    auto context = reinterpret_cast<DWORD_PTR>(call);
    WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
    WinHttpSetStatusCallback(request, onStatus,
                             WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                             0);

    bool pending = false;
    Result<Response> result = exchange(request, *call, context, req, deadline, pending);
    if (pending) {
      // An operation is still under way at the deadline. Closing the request
      // cancels it, but some WinHTTP implementations (Wine's) only return
      // once it has finished on its own: that waiting is left to a thread of
      // its own, and the caller gets its answer now.
      std::thread(release, request, connect.release(), call).detach();
    } else {
      release(request, nullptr, call);
    }
    return result;
  }

 private:
  static void release(HINTERNET request, HINTERNET connect, Call* call) {
    WinHttpCloseHandle(request);
    {
      std::unique_lock<std::mutex> lock(call->mu);
      call->cv.wait(lock, [&] { return call->closed; });
    }
    delete call;
    if (connect != nullptr) WinHttpCloseHandle(connect);
  }

  // Sends the request and reads the reply. `pending` is set when it gives
  // up at the deadline with an operation still under way.
  Result<Response> exchange(HINTERNET request, Call& call, DWORD_PTR context, const Request& req,
                            Clock::time_point deadline, bool& pending) {
    // Every operation's own limit is what is left of the whole request's
    // time, so an operation that timed out means the request did, even when
    // the socket layer says so a moment before the deadline (Wine reports
    // its socket's WSAETIMEDOUT then).
    auto failure = [&](DWORD code) -> Error {
      bool late = Clock::now() >= deadline || code == WSAETIMEDOUT;
      return Error(message(late ? DWORD{ERROR_WINHTTP_TIMEOUT} : code));
    };
    // Each operation gets what is left of the whole request's time as its
    // own limit as well.
    auto begin = [&] {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      int ms = static_cast<int>(std::clamp<std::int64_t>(left.count(), 1, 0x7fffffff));
      WinHttpSetTimeouts(request, ms, ms, ms, ms);
      std::lock_guard<std::mutex> lock(call.mu);
      call.completed = false;
      call.error = 0;
      call.bytes = 0;
    };
    auto finish = [&]() -> DWORD {
      std::unique_lock<std::mutex> lock(call.mu);
      if (!call.cv.wait_until(lock, deadline, [&] { return call.completed; })) {
        pending = true;
        return ERROR_WINHTTP_TIMEOUT;
      }
      // A server that keeps sending a little at a time completes every read.
      if (call.error == 0 && Clock::now() >= deadline) return ERROR_WINHTTP_TIMEOUT;
      return call.error;
    };

    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
    DWORD redirects = kMaxRedirects;
    WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    WinHttpSetOption(request, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects,
                     sizeof redirects);
    for (const Header& h : req.headers) {
      std::wstring line = wide(h.first + ": " + h.second);
      if (!WinHttpAddRequestHeaders(request, line.c_str(), static_cast<DWORD>(-1),
                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
        return Error(message(GetLastError()));
    }

    begin();
    auto size = static_cast<DWORD>(req.body.size());
    void* data = req.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(req.body.data());
    if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, size, size, context))
      return failure(GetLastError());
    if (DWORD e = finish()) return failure(e);

    begin();
    if (!WinHttpReceiveResponse(request, nullptr)) return failure(GetLastError());
    if (DWORD e = finish()) return failure(e);

    DWORD status = 0;
    DWORD statusSize = sizeof status;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize,
                             WINHTTP_NO_HEADER_INDEX))
      return failure(GetLastError());

    Response resp;
    resp.status = static_cast<int>(status);
    // Each read asks for no more than is already there: some WinHTTP
    // implementations (Wine's) otherwise keep reading until the buffer is
    // full, however slowly the bytes come.
    auto taken = [&] {
      std::lock_guard<std::mutex> lock(call.mu);
      return call.bytes;
    };
    while (resp.body.size() < req.bodyLimit) {
      begin();
      if (!WinHttpQueryDataAvailable(request, nullptr)) return failure(GetLastError());
      if (DWORD e = finish()) return failure(e);
      DWORD available = taken();
      if (available == 0) break;
      DWORD want = static_cast<DWORD>(
          std::min<std::size_t>({available, call.buffer.size(), req.bodyLimit - resp.body.size()}));
      begin();
      if (!WinHttpReadData(request, call.buffer.data(), want, nullptr))
        return failure(GetLastError());
      if (DWORD e = finish()) return failure(e);
      DWORD got = taken();
      if (got == 0) break;
      resp.body.append(call.buffer.data(), got);
    }
    return resp;
  }

  const std::chrono::milliseconds limit_;
  Handle session_;
  DWORD openError_ = 0;
};

}  // namespace

std::unique_ptr<Transport> platformTransport(std::chrono::milliseconds limit) {
  return std::make_unique<WinHttpTransport>(limit);
}

}  // namespace ostriva::api
