/*
 * Turns a request, or an event that a caller reports, into one line of JSON at the end of a log
 * file. A request's headers and body go through the redaction helpers first; both kinds of record
 * then meet in write(), which builds the text and appends it under the mutex. The constructor is
 * private, so open() is the way to get an instance, and it hands one out only around a stream that
 * did open.
 */
#include "request_log.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

namespace peltovarine::account_service {

namespace {

// Matches the word anywhere in the key and in any case, so "password_confirmation" and
// "newPassword" count too.
bool names_password(const std::string& key) {
  std::string lower(key);
  std::ranges::transform(lower, lower.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("password") != std::string::npos;
}

// Replaces a matching member whole, whatever its type, and descends only into the others:
// {"user":{"Password":"x","tags":[1]}} becomes {"user":{"Password":"[redacted]","tags":[1]}}.
void redact(nlohmann::ordered_json& value) {
  if (value.is_object()) {
    for (auto& [key, member] : value.items()) {
      if (names_password(key)) {
        member = kRedacted;
      } else {
        redact(member);
      }
    }
  } else if (value.is_array()) {
    for (auto& element : value) redact(element);
  }
}

bool is_secret_header(const std::string& name) {
  return strcasecmp(name.c_str(), "Cookie") == 0 || strcasecmp(name.c_str(), "Authorization") == 0;
}

}  // namespace

nlohmann::ordered_json redacted_body(const std::string& body) {
  if (body.empty()) return nullptr;
  auto value = nlohmann::ordered_json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return {{"unparsed_bytes", body.size()}};
  redact(value);
  return value;
}

std::unique_ptr<RequestLog> RequestLog::open(const std::string& path, std::string& error) {
  std::ofstream out(path, std::ios::app);
  if (!out) {
    error = "cannot open log file " + path;
    return nullptr;
  }
  return std::unique_ptr<RequestLog>(new RequestLog(std::move(out)));
}

void RequestLog::record_request(const httplib::Request& req, const httplib::Response& res,
                                Clock::time_point now) {
  // "/a?b=1" gives path "/a" and query "b=1"; without a '?', npos makes substr take the whole
  // target as the path.
  const auto question = req.target.find('?');
  nlohmann::ordered_json headers = nlohmann::ordered_json::array();
  for (const auto& [name, value] : req.headers) {
    // httplib adds these itself; they are not what the client sent.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
        name == "LOCAL_PORT") {
      continue;
    }
    // Appends a [name, value] pair to the array, so repeated header names each keep their own
    // entry.
    headers.push_back({name, is_secret_header(name) ? std::string(kRedacted) : value});
  }
  nlohmann::ordered_json line = {
      {"time", iso8601_utc_millis(now)},
      {"method", req.method},
      {"path", req.target.substr(0, question)},
      {"query", question == std::string::npos ? "" : req.target.substr(question + 1)},
      {"headers", std::move(headers)},
      {"body", redacted_body(req.body)},
      {"status", res.status},
  };
  if (res.has_header("Location")) line["location"] = res.get_header_value("Location");
  write(line);
}

void RequestLog::record_event(const std::string& event, nlohmann::ordered_json fields,
                              Clock::time_point now) {
  nlohmann::ordered_json line = {{"time", iso8601_utc_millis(now)}, {"event", event}};
  for (auto& [key, value] : fields.items()) line[key] = value;
  write(line);
}

void RequestLog::write(const nlohmann::ordered_json& line) {
  // Replacement characters keep a line with broken UTF-8 from throwing.
  const auto text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  // The text is built before locking, and the line goes out whole under the lock, so lines of
  // parallel requests do not mix.
  std::lock_guard lock(mutex_);
  out_ << text << '\n';
  out_.flush();
}

}  // namespace peltovarine::account_service
