#pragma once

// The frame every directive handler runs in. translate_block() dispatches each
// child node by its name to one handler; the handler reads the node and writes
// into one of three places of the frame, which are assembled in this order:
//
//   1. `output`: statements written where their node stands, in node order;
//   2. the grouped blocks (`tls`, `http`, `proxy`, ...), one directive per
//      name, in the order in which each name was first asked for;
//   3. the three log blocks, each as an `observability` directive, only when
//      it holds a `provider` directive.
//
// A handler:
//
//   Translation<common::Ok> translate_root(const kdl::Node& node, Frame& frame) {
//     const std::string* path = string_argument(node, 0);
//     if (!path) {
//       add_warning(frame.messages(), "Directive 'root' was ignored because it is missing a
//       path."); return common::Ok{};
//     }
//     frame.append(make_directive("root", {string_value_of(*path)}));
//     return common::Ok{};
//   }
//
// A nesting handler translates children with frame.translate_children(),
// which counts the depth; a handler that expands a snippet wraps the
// expansion in within_snippet() so that a snippet using itself is an error.

#include <cstddef>
#include <deque>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "kdl/kdl.hpp"
#include "translate/model.hpp"
#include "translate/random.hpp"
#include "translate/reading.hpp"
#include "translate/values.hpp"
#include "vessunconf/ast.hpp"

namespace kdl2vessun {

// Deeper nesting of blocks, includes and snippet uses is an error: every
// level costs several stack frames (more under the sanitizers), and no real
// configuration comes near this.
inline constexpr std::size_t kMaxNestingDepth = 1000;

// Nodes that may be translated in one run, snippet expansions included: a few
// lines of snippets that each use the previous one twice would otherwise ask
// for billions. Seven times the directives of a 10 MB configuration.
inline constexpr std::size_t kNodeBudget = 2'000'000;

// Everything that lives for the whole translation run, shared by every
// nested call.
struct Session {
  Session(Messages& messages_in, Random& random_in) : messages(messages_in), random(random_in) {}

  Messages& messages;
  Random& random;
  // False in the fuzz target: an include then adds nothing and reads no file.
  bool includes_enabled = true;
  // Nodes that may still be translated.
  std::size_t node_budget = kNodeBudget;

  // Snippets are looked up here, as they were defined after the first
  // `snippet_version` definitions: a block translated apart from the walk
  // over the top level sees exactly the definitions that stand before it.
  // None are defined while it is null.
  const SnippetHistory* snippet_history = nullptr;
  std::size_t snippet_version = 0;

  // Bookkeeping of the translation itself; handlers leave these alone.
  // Set when the node budget ran out, to tell that error from the others.
  bool budget_exceeded = false;
  std::size_t depth = 0;
  std::vector<std::string> active_snippets;
  std::vector<std::string> active_files;
};

// Counts one level of nesting (a block, an included file, a snippet use) for
// as long as it lives.
class NestingScope {
 public:
  explicit NestingScope(Session& session) : session_(session) { ++session_.depth; }
  NestingScope(const NestingScope&) = delete;
  NestingScope& operator=(const NestingScope&) = delete;
  ~NestingScope() { --session_.depth; }
  bool too_deep() const { return session_.depth > kMaxNestingDepth; }

 private:
  Session& session_;
};

// "snippet cycle detected: {name}".
TranslationError snippet_cycle_error(std::string_view name);
// "nesting too deep".
TranslationError nesting_too_deep_error();
// "configuration too large after expanding snippets".
TranslationError node_budget_error();

// The nodes of the snippet of that name as the session sees it; null when
// there is none.
const std::vector<kdl::Node>* find_snippet(const Session& session, const std::string& name);

// Takes `count` nodes from the session's budget; an error once it is spent.
Translation<common::Ok> charge_nodes(Session& session, std::size_t count);

// Runs body() with the snippet marked as being expanded; a snippet already
// being expanded (a cycle) is an error and body() is not run.
template <class Body>
auto within_snippet(Session& session, const std::string& name, Body&& body) -> decltype(body()) {
  for (const std::string& active : session.active_snippets) {
    if (active == name) {
      return snippet_cycle_error(name);
    }
  }
  session.active_snippets.push_back(name);
  auto result = body();
  session.active_snippets.pop_back();
  return result;
}

// The first-in-first-out queue of a condition's sub-directives, into which
// `use` splices a snippet's nodes at the front. Each queued node remembers
// the chain of snippets it was spliced from, so a snippet reached again
// through its own nodes is reported as a cycle instead of growing the queue
// forever.
//
// The queue holds no copies: `nodes` must outlive it, as the snippets' nodes
// do the translation (only the top level defines snippets).
class SpliceQueue {
 public:
  explicit SpliceQueue(const std::vector<kdl::Node>& nodes);
  bool empty() const { return items_.empty(); }
  // Removes the front node and returns it; the node's chain becomes the one
  // that a following splice() continues.
  const kdl::Node& pop();
  // The snippet's nodes, in order, ahead of everything waiting.
  // Errors: "snippet not found: {name}", "snippet cycle detected: {name}",
  // and the node budget's.
  Translation<common::Ok> splice(Session& session, const std::string& name);

 private:
  static constexpr std::size_t kNoChain = static_cast<std::size_t>(-1);
  struct Item {
    const kdl::Node* node;
    std::size_t chain = kNoChain;
  };
  struct ChainLink {
    std::string snippet;
    std::size_t parent = kNoChain;
  };
  std::deque<Item> items_;
  std::vector<ChainLink> links_;
  std::size_t current_ = kNoChain;
};

// A grouped block under its version-3 name.
struct GroupedBlock {
  std::string name;
  vessunconf::Block block;
};

// The state of one translate_block() call; every nested call has its own.
//
// A handler writes to the output list through append(), which no later node
// reads, and reaches everything a later node may read or change (the grouped
// blocks, the log blocks, the date format) only through the accessors below,
// which note that it did: a run of nodes that never reached them can be
// translated apart from the nodes before it (BlockInRuns::reached_shared()).
// The members themselves are the assembly's and the write check's.
struct Frame {
  explicit Frame(Session& session_in) : session(session_in) {}

  Session& session;
  std::vector<vessunconf::Statement> output;
  // A list so that a reference returned by grouped_block() stays valid when
  // a later call adds another name (and nothing is allocated while unused).
  std::list<GroupedBlock> grouped_blocks;
  // Made on first use: most blocks have no log block, and a frame is made for
  // every nested block.
  vessunconf::OptionalBlock access_log_block;
  vessunconf::OptionalBlock error_log_block;
  vessunconf::OptionalBlock otlp_block;
  std::optional<std::string> current_date_format;
  // Set by every accessor below.
  bool reached_shared = false;

  // Appends to the output list, where the node stands.
  void append(vessunconf::Statement statement) { output.push_back(std::move(statement)); }
  // The grouped block of that name, created empty on first use.
  vessunconf::Block& grouped_block(std::string_view name);
  vessunconf::Block& access_log() { return made(reach(access_log_block)); }
  vessunconf::Block& error_log() { return made(reach(error_log_block)); }
  vessunconf::Block& otlp() { return made(reach(otlp_block)); }
  std::optional<std::string>& date_format() { return reach(current_date_format); }

  Messages& messages() { return session.messages; }
  Random& random() { return session.random; }

  // A complete nested translate_block() call over the nodes.
  Translation<vessunconf::Block> translate_children(const std::vector<kdl::Node>& nodes);

 private:
  static vessunconf::Block& made(vessunconf::OptionalBlock& block) {
    return block ? *block : block.emplace();
  }
  template <class T>
  T& reach(T& shared) {
    reached_shared = true;
    return shared;
  }
};

// What each handler returns: Ok to go on with the next node, or the hard
// error that ends the whole translation.
using Handler = Translation<common::Ok> (*)(const kdl::Node& node, Frame& frame);

// Translates the children of one version-2 block into one version-3 block.
Translation<vessunconf::Block> translate_block(const std::vector<kdl::Node>& nodes,
                                               Session& session);

struct DispatchEntry;

// The entry found for the name of the node before: nodes of one name often
// follow each other by the thousand. A name the table does not know is
// looked up again, as such nodes are rare.
struct LastHandler {
  const DispatchEntry* entry = nullptr;
};

// translate_block() of a block fed its nodes a run at a time, for a block
// too large to hold whole: each run's nodes are charged to the budget as the
// run comes and freed as they are translated, and the statements that no
// later node can change can be taken as they are finished. Taken output
// followed by finish() is translate_block()'s block, and the budget is
// charged the same in all, only later.
class BlockInRuns {
 public:
  explicit BlockInRuns(Session& session);
  BlockInRuns(const BlockInRuns&) = delete;
  BlockInRuns& operator=(const BlockInRuns&) = delete;

  Translation<common::Ok> add(const std::vector<kdl::Node>& run);
  // The same, each node freed once translated.
  Translation<common::Ok> add_consuming(std::vector<kdl::Node>& run);
  // The output list's statements so far (part 1 of the assembly order).
  std::vector<vessunconf::Statement> take_output();
  // The rest of the block; nothing may be added afterwards.
  std::vector<vessunconf::Statement> finish();
  // Whether a node so far reached what later nodes may read or change (see
  // Frame). When none did, the block's output is what the same nodes give
  // after any others, and the rest of the block is empty.
  bool reached_shared() const { return frame_.reached_shared; }

 private:
  Translation<common::Ok> add_nodes(const std::vector<kdl::Node>& run,
                                    std::vector<kdl::Node>* consume);

  NestingScope depth_;
  Frame frame_;
  // Reused by every node.
  std::vector<std::size_t> grouped_sizes_;
  LastHandler last_handler_;
};

// The frame's state as the statements of the finished block (the assembly
// order above). Separate from translate_block() so that it can be tested.
std::vector<vessunconf::Statement> assemble(Frame frame);

}  // namespace kdl2vessun
