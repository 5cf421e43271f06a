#pragma once
// URLs as browsers parse them (the WHATWG URL Standard's basic URL parser and serializer).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vakr::base {

class Url {
  public:
    // Parses `input` as an absolute URL, or relative to `base` when one is given.
    // Fails with "網址無效" where the URL Standard returns failure.
    static Result<Url> parse(std::string_view input, const Url* base = nullptr);
    static Result<Url> parse(std::string_view input, std::string_view base);

    // The serialisation (href) and the component getters of the URL Standard's API.
    std::string href() const;
    std::string origin() const;    // "scheme://host[:port]", or "null" for an opaque origin
    std::string protocol() const;  // the scheme followed by ":"
    const std::string& username() const { return username_; }
    const std::string& password() const { return password_; }
    std::string host() const;      // hostname and ":port" when a port is set
    std::string hostname() const;  // empty when there is no host
    std::string port() const;      // decimal, empty when absent or the scheme's default
    std::string pathname() const;
    std::string search() const;  // "?" + query, empty when the query is absent or empty
    std::string hash() const;    // "#" + fragment, empty when absent or empty

    // The raw record, for callers that must tell an empty query from none.
    const std::string& scheme() const { return scheme_; }
    const std::optional<std::string>& host_record() const { return host_; }
    std::optional<std::uint16_t> port_number() const { return port_; }
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }
    bool is_special() const;
    bool has_opaque_path() const { return opaque_path_; }
    bool has_credentials() const { return !username_.empty() || !password_.empty(); }

    // Setters with the URL Standard's setter semantics (input is percent-encoded as needed).
    void set_pathname(std::string_view value);
    void set_search(std::string_view value);  // "" removes the query; a leading "?" is dropped
    void set_hash(std::string_view value);    // "" removes the fragment; a leading "#" is dropped
    // Replaces the query with text that is already encoded (for example a form serialisation).
    void set_encoded_query(std::optional<std::string> query) { query_ = std::move(query); }

    friend bool operator==(const Url&, const Url&) = default;

  private:
    friend class UrlParser;

    std::string scheme_;
    std::string username_;
    std::string password_;
    std::optional<std::string> host_;  // serialised host
    std::optional<std::uint16_t> port_;
    bool opaque_path_ = false;
    std::vector<std::string> path_;  // segments; one element holding the whole opaque path
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

}  // namespace vakr::base
