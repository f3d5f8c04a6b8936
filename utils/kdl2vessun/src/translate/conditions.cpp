// Conditions, nested blocks, snippets used inside a block and locations: the
// handlers that translate children. A missing name or body here is a hard
// error, because guessing would change which requests a block applies to.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "translate/frame.hpp"
#include "translate/handler_support.hpp"
#include "translate/handlers.hpp"
#include "translate/reading.hpp"
#include "translate/values.hpp"

namespace kdl2vessun {

using vessunconf::Condition;
using vessunconf::Operand;
using vessunconf::Operator;

namespace {

// The name arrives already split into segments, such as request, uri and path; nothing is parsed
// or checked here.
Operand variable(std::vector<std::string> segments) {
  return vessunconf::operand::Variable{.segments = std::move(segments)};
}

// The text stays literal: unlike placeholder_operand, this turns no placeholder into a variable.
// Finished regex patterns and the argument of is_language pass through here.
Operand string_operand_of(std::string text) {
  return vessunconf::operand::String{.text = std::move(text)};
}

// A directive that holds the translation of the node's children.
Translation<common::Ok> append_nested(const kdl::Node& node, Frame& frame, std::string name,
                                      std::vector<vessunconf::Value> args,
                                      const char* no_children_message) {
  // Tests whether a block is present, not how many nodes it holds. The caller supplies the message
  // so that the error names the directive the user wrote, not the one being produced.
  if (!node.children) {
    return TranslationError{no_children_message};
  }
  // Children are translated before the directive is appended, so a failing child leaves no
  // half-filled directive in the frame.
  auto nested = frame.translate_children(*node.children);
  if (!nested.ok()) {
    return std::move(nested).error();
  }
  frame.append(make_block_directive(std::move(name), std::move(args), std::move(nested).value()));
  return common::Ok{};
}

// "\b(?:a|b)\b" over the escaped string entries: matches any of the addresses
// as a whole word of the header or address.
std::string any_of_pattern(const kdl::Node& node) {
  std::string pattern = "\\b(?:";
  std::vector<std::string> alternatives = escaped_arguments(node.entries);
  for (std::size_t i = 0; i < alternatives.size(); ++i) {
    if (i > 0) {
      pattern += '|';
    }
    pattern += alternatives[i];
  }
  pattern += ")\\b";
  return pattern;
}

// Argument k as an operand, its placeholders turned into variables.
std::optional<Operand> placeholder_operand(const kdl::Node& node, std::size_t k,
                                           Messages& messages) {
  // k counts from zero. An empty result means there is no string at that place, and the caller
  // turns it into an error that says which side was missing.
  const std::string* text = string_argument(node, k);
  if (text == nullptr) {
    return std::nullopt;
  }
  return value_to_operand(convert_placeholders(*text, messages));
}

// One sub-directive of `condition`; none for those that test nothing.
Translation<std::optional<Condition>> sub_condition(const kdl::Node& node, Messages& messages) {
  const std::string& name = node.name;
  auto make = [](Operand left, Operator op, Operand right) {
    return std::optional<Condition>(
        Condition{.left = std::move(left), .op = op, .right = std::move(right)});
  };
  if (name == "is_remote_ip" || name == "is_not_remote_ip" || name == "is_forwarded_for" ||
      name == "is_not_forwarded_for") {
    bool remote = name.ends_with("remote_ip");
    Operand left =
        remote ? variable({"remote", "ip"}) : variable({"request", "header", "x_forwarded_for"});
    Operator op = name.starts_with("is_not_") ? Operator::NotRegex : Operator::Regex;
    return make(std::move(left), op, string_operand_of(any_of_pattern(node)));
  }
  if (name == "is_equal" || name == "is_not_equal" || name == "is_regex" ||
      name == "is_not_regex") {
    std::optional<Operand> left = placeholder_operand(node, 0, messages);
    if (!left) {
      return TranslationError{"left operand is not a string"};
    }
    bool negated = name.starts_with("is_not_");
    if (name.ends_with("_equal")) {
      std::optional<Operand> right = placeholder_operand(node, 1, messages);
      if (!right) {
        return TranslationError{"right operand is not a string"};
      }
      return make(std::move(*left), negated ? Operator::Neq : Operator::Eq, std::move(*right));
    }
    const kdl::Entry* property = find_property(node.entries, "case_insensitive");
    bool case_insensitive = property != nullptr && as_bool(property->value) == true;
    const kdl::Entry* pattern = argument(node, 1);
    std::optional<Operand> right;
    if (pattern != nullptr) {
      right = regex_operand(case_insensitive, pattern->value);
    }
    if (!right) {
      return TranslationError{"right operand is not a string"};
    }
    if (uses_backtracking_regex(std::get<vessunconf::operand::String>(*right).text)) {
      add_todo(messages, negated ? "Condition 'if_not_regex' may not work correctly, as it uses "
                                   "backtracking regex syntax."
                                 : "Condition 'if_regex' may not work correctly, as it uses "
                                   "backtracking regex syntax.");
    }
    return make(std::move(*left), negated ? Operator::NotRegex : Operator::Regex,
                std::move(*right));
  }
  if (name == "is_language") {
    const std::string* language = string_argument(node, 0);
    if (language == nullptr) {
      return TranslationError{"right operand is not a string"};
    }
    return make(string_operand_of(*language), Operator::In,
                variable({"request", "header", "accept_language"}));
  }
  if (name == "is_rego" || name == "set_constant") {
    add_todo(messages, "Directive '" + name + "' was ignored as it is a no-op in Vessun 3.");
  }
  return std::optional<Condition>();
}

}  // namespace

// The name is checked before the children, so a node lacking both reports the name. The result is
// an if directive with that name as its only argument.
Translation<common::Ok> handle_if(const kdl::Node& node, Frame& frame) {
  const std::string* name = string_argument(node, 0);
  if (name == nullptr) {
    return TranslationError{"if condition must be a string name"};
  }
  return append_nested(node, frame, "if", {string_value_of(*name)}, "if block must have children");
}

Translation<common::Ok> handle_if_not(const kdl::Node& node, Frame& frame) {
  const std::string* name = string_argument(node, 0);
  if (name == nullptr) {
    return TranslationError{"if_not condition must be a string name"};
  }
  return append_nested(node, frame, "if_not", {string_value_of(*name)},
                       "if_not block must have children");
}

Translation<common::Ok> handle_error_config(const kdl::Node& node, Frame& frame) {
  std::vector<vessunconf::Value> args;
  // The status is optional: when integer_argument yields nothing, handle_error is written without
  // arguments instead of failing.
  if (std::optional<std::int64_t> status = integer_argument(node, 0)) {
    args.push_back(integer_value_of(*status));
  }
  return append_nested(node, frame, "handle_error", std::move(args),
                       "error_config block must have children");
}

Translation<common::Ok> handle_condition(const kdl::Node& node, Frame& frame) {
  const std::string* name = string_argument(node, 0);
  if (name == nullptr) {
    return TranslationError{"condition must be a string name"};
  }
  if (!writable_name(*name, node.name, frame.messages())) {
    return common::Ok{};
  }
  vessunconf::statement::MatchBlock match{.name = *name};
  static const std::vector<kdl::Node> kNoChildren;
  SpliceQueue queue(node.children ? *node.children : kNoChildren);
  while (!queue.empty()) {
    const kdl::Node& next = queue.pop();
    if (next.name == "use") {
      // The snippet's nodes are taken next, ahead of those still waiting.
      const std::string* snippet = string_argument(next, 0);
      if (snippet == nullptr) {
        return TranslationError{"use directive must have a snippet name"};
      }
      auto spliced = queue.splice(frame.session, *snippet);
      if (!spliced.ok()) {
        return std::move(spliced).error();
      }
      continue;
    }
    auto condition = sub_condition(next, frame.messages());
    if (!condition.ok()) {
      return std::move(condition).error();
    }
    if (condition.value()) {
      match.conditions.push_back(std::move(*condition.value()));
    }
  }
  frame.append({std::move(match)});
  return common::Ok{};
}

Translation<common::Ok> handle_use(const kdl::Node& node, Frame& frame) {
  const std::string* name = string_argument(node, 0);
  if (name == nullptr) {
    return TranslationError{"snippet node must have a value"};
  }
  const std::vector<kdl::Node>* found = find_snippet(frame.session, *name);
  if (found == nullptr) {
    return TranslationError{"snippet not found: " + *name};
  }
  // The snippet is translated as a block of its own, grouped blocks and all;
  // only its statements are kept, at the place of the `use`. No copy: only
  // the top level defines snippets, so the nodes stay as they are meanwhile.
  auto translated =
      within_snippet(frame.session, *name, [&] { return frame.translate_children(*found); });
  if (!translated.ok()) {
    return std::move(translated).error();
  }
  append_statements(frame.output, std::move(translated.value().statements));
  return common::Ok{};
}

Translation<common::Ok> handle_location(const kdl::Node& node, Frame& frame) {
  const std::string* path = string_argument(node, 0);
  if (path == nullptr) {
    return TranslationError{"location condition must be a string name"};
  }
  const kdl::Entry* remove_base = find_property(node.entries, "remove_base");
  // Only an explicit true gives a real location. A missing property takes the simulated route
  // below, just like false.
  if (remove_base != nullptr && as_bool(remove_base->value) == true) {
    return append_nested(node, frame, "location", {string_value_of(*path)},
                         "location block must have children");
  }
  // Version 3 locations strip their base path; one that keeps it becomes a
  // match on the path prefix and an `if` on that match.
  add_todo(frame.messages(), "'location " + *path +
                                 "' (with remove_base: false) is simulated using 'if' and "
                                 "'match' blocks in Vessun 3.");
  // The random part keeps the match blocks of different locations apart, even when their paths are
  // equal.
  std::string match_name = "vessun2__location_" + frame.random().next_hex();
  std::string pattern = "^";
  // For /api/ the trimmed path is /api, so the pattern accepts /api and /api/x but not /apix. Left
  // untrimmed, it would demand a second slash after /api/ and miss /api/x.
  pattern += escape_regex(trim_trailing_slashes(*path));
  pattern += "(?:$|/)";
  Condition condition{.left = variable({"request", "uri", "path"}),
                      .op = Operator::Regex,
                      .right = string_operand_of(std::move(pattern))};
  // The match block goes in ahead of the if that refers to it. The name is copied here because the
  // next statement moves it.
  frame.append({vessunconf::statement::MatchBlock{.name = match_name, .conditions = {condition}}});
  return append_nested(node, frame, "if", {string_value_of(std::move(match_name))},
                       "location block must have children");
}

}  // namespace kdl2vessun
