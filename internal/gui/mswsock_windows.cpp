// The two Winsock extensions that Asio calls by name when it accepts a
// connection. They live in mswsock.dll, which is not one of the libraries
// Windows always takes from its own folder: defined here, they take the
// place of the import library's entries, and bind the functions from the
// system folder at their first call (see sysdll_windows.h), so that the
// program's import table does not name mswsock.dll.
#include <winsock2.h>
// After winsock2.h, which it needs.
#include <mswsock.h>

#include "internal/winsys/sysdll_windows.h"

namespace {
constexpr const wchar_t* kMswsock = L"mswsock.dll";
const ostriva::winsys::SystemFunction<decltype(&::AcceptEx)> systemAcceptEx{kMswsock, "AcceptEx"};
const ostriva::winsys::SystemFunction<decltype(&::GetAcceptExSockaddrs)> systemGetAcceptExSockaddrs{
    kMswsock, "GetAcceptExSockaddrs"};
}  // namespace

extern "C" BOOL WINAPI AcceptEx(SOCKET listenSocket, SOCKET acceptSocket, PVOID outputBuffer,
                                DWORD receiveDataLength, DWORD localAddressLength,
                                DWORD remoteAddressLength, LPDWORD bytesReceived,
                                LPOVERLAPPED overlapped) {
  return systemAcceptEx(listenSocket, acceptSocket, outputBuffer, receiveDataLength,
                        localAddressLength, remoteAddressLength, bytesReceived, overlapped);
}

extern "C" VOID WINAPI GetAcceptExSockaddrs(PVOID outputBuffer, DWORD receiveDataLength,
                                            DWORD localAddressLength, DWORD remoteAddressLength,
                                            sockaddr** localSockaddr, LPINT localSockaddrLength,
                                            sockaddr** remoteSockaddr, LPINT remoteSockaddrLength) {
  // Only reached after AcceptEx succeeded, so the function is there; the
  // outputs are still defined should it not be.
  *localSockaddr = nullptr;
  *localSockaddrLength = 0;
  *remoteSockaddr = nullptr;
  *remoteSockaddrLength = 0;
  systemGetAcceptExSockaddrs(outputBuffer, receiveDataLength, localAddressLength,
                             remoteAddressLength, localSockaddr, localSockaddrLength,
                             remoteSockaddr, remoteSockaddrLength);
}
