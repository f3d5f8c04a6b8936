#pragma once

// A value or the reason there is none. Failures travel up as values to the
// program's main routine, which alone prints them and picks the exit status.
//
//   Result<std::string> r = read_file(path);
//   if (!r.ok()) return r.error();
//   use(r.value());

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace common {

// "Nothing to return" for operations that only succeed or fail.
struct Ok {
  bool operator==(const Ok&) const = default;
};

// The error record used wherever a failure is one message text.
struct Error {
  std::string message;
  bool operator==(const Error&) const = default;
};

template <class T, class E = Error>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<T, E>, "value and error types must differ");

 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : data_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return data_.index() == 0; }

  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }

  E& error() & { return std::get<1>(data_); }
  const E& error() const& { return std::get<1>(data_); }
  E&& error() && { return std::get<1>(std::move(data_)); }

 private:
  std::variant<T, E> data_;
};

// Visits a std::variant with one lambda per alternative; a forgotten
// alternative is a compile error.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace common
