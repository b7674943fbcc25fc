#pragma once
// Why the agent tool server that the settings enable does not run, or what a running one cannot
// do: a code the interface translates, with the system's own words beside it.

#include <array>
#include <string>
#include <string_view>

#include "infra/work/codes.hpp"

namespace glimmerfold::infra::mcp {

// Another program listens on the port.
inline constexpr std::string_view kMcpPortInUse = "MCP_PORT_IN_USE";
// The port cannot be listened on for another reason (no permission, no loopback).
inline constexpr std::string_view kMcpBindFailed = "MCP_BIND_FAILED";
// The token is blank: no request could ever be let in.
inline constexpr std::string_view kMcpTokenMissing = "MCP_TOKEN_MISSING";
// Port 0 would listen on a port that no status shows.
inline constexpr std::string_view kMcpPortZero = "MCP_PORT_ZERO";

inline constexpr std::array kMcpFailures{
    work::WordedCode{kMcpPortInUse, "agent.portInUse"},
    work::WordedCode{kMcpBindFailed, "agent.bindFailed"},
    work::WordedCode{kMcpTokenMissing, "agent.tokenMissing"},
    work::WordedCode{kMcpPortZero, "agent.portZero"},
};

// Another program listens on [::1] at the port while the server serves 127.0.0.1: an agent that
// reaches "localhost" or [::1] would hand that program its token, so agents must use 127.0.0.1.
inline constexpr std::string_view kMcpIpv6Held = "MCP_IPV6_HELD";

inline constexpr std::array kMcpWarnings{
    work::WordedCode{kMcpIpv6Held, "agent.ipv6Held"},
};

// A start that failed: one of kMcpFailures, the system's words (empty when the code says it
// all) and the whole line as logged.
struct McpStartFailure {
  std::string code;
  std::string reason;
  std::string message;
  bool operator==(const McpStartFailure&) const = default;
};

}  // namespace glimmerfold::infra::mcp
