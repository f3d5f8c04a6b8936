#include "translate/conversion.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "common/platform.hpp"
#include "translate/document.hpp"
#include "translate/frame.hpp"
#include "translate/kdl_file.hpp"
#include "translate/output.hpp"
#include "translate/parallel.hpp"
#include "vessunconf/printer.hpp"

namespace kdl2vessun {

namespace {

ConversionError reading_error(std::string message) {
  return ConversionError{ConversionError::Stage::Reading, std::move(message)};
}

ConversionError translating_error(TranslationError error) {
  return ConversionError{ConversionError::Stage::Translating, std::move(error.message)};
}

// One top-level block met by the walk, with everything of the walk's state
// that its translation reads.
struct Unit {
  const kdl::Node* node = nullptr;
  std::size_t depth = 0;
  std::vector<std::string> active_snippets;
  std::size_t snippet_version = 0;
};

// Who frees a unit's node once it is translated, apart from what the
// translation reads: the allocator keeps a heap per thread, and memory given
// back by the thread that took it is what that thread reuses at once.
struct Release {
  static constexpr std::size_t kNoReader = static_cast<std::size_t>(-1);
  // The node when it may be freed (it belongs to a document the walk read,
  // not to a snippet), null otherwise.
  kdl::Node* node = nullptr;
  // The worker whose allocations the node is made of.
  std::size_t reader = kNoReader;
};

// Nodes the walk itself took from the budget at that place (a document's,
// an included file's or a used snippet's top-level count).
struct Charge {
  std::size_t nodes = 0;
};

using Step = std::variant<Unit, Charge>;

struct UnitResult {
  std::optional<TranslationError> error;
  // The translated statements, until write_unit() prints them.
  vessunconf::Document document;
  bool budget_exceeded = false;
  // Nodes taken from the budget, up to the error when there was one.
  std::size_t charged = 0;
  Messages messages;
  // Every statement preceded by the blank line that separates top-level
  // statements.
  std::string text;
};

// `consume` is the unit's node when the translation may free it as it goes.
UnitResult translate_unit(Unit& unit, const SnippetHistory& history, Random& random,
                          const ConversionOptions& options, kdl::Node* consume) {
  UnitResult result;
  Session session(result.messages, random);
  session.includes_enabled = options.includes_enabled;
  session.node_budget = options.node_budget;
  session.snippet_history = &history;
  session.snippet_version = unit.snippet_version;
  session.depth = unit.depth;
  session.active_snippets = std::move(unit.active_snippets);
  auto translated = consume != nullptr
                        ? translate_block_node_consuming(result.document, *consume, session)
                        : translate_block_node(result.document, *unit.node, session);
  result.charged = options.node_budget - session.node_budget;
  result.budget_exceeded = session.budget_exceeded;
  if (!translated.ok()) {
    result.error = std::move(translated).error();
  }
  return result;
}

// The statements of a unit translated without error as text, each preceded
// by the blank line that separates top-level statements; the tree is dropped.
void write_unit(UnitResult& result) {
  if (result.error) {
    return;
  }
  for (const vessunconf::Statement& statement : result.document.statements) {
    result.text += "\n\n";
    vessunconf::write_statement(statement, result.text);
  }
  result.document = {};
}

// The ordered merge of the walk's steps. Blocks are translated a batch at a
// time, so that the results waiting to be merged stay few and an early error
// stops the walk soon; the merge then decides, in document order, what one
// thread would have met first: the node budget running out (the running total
// of every step's charge), a block's error, or the walk's own.
class Merger {
 public:
  Merger(const SnippetHistory& history, Random& random, const ConversionOptions& options,
         WorkerPool& pool)
      : history_(history), random_(random), options_(options), pool_(pool) {
    conversion_.parts.emplace_back();
  }

  // False once an error is settled: the walk can stop.
  bool add(Charge charge) {
    if (error_) {
      return false;
    }
    steps_.emplace_back(charge);
    return true;
  }
  bool add(Unit unit, Release release) {
    if (error_) {
      return false;
    }
    steps_.emplace_back(std::move(unit));
    releases_.push_back(release);
    if (releases_.size() >= kBatchUnits) {
      flush();
    }
    return !error_;
  }

  // Merges what is still waiting; the error that ends the conversion, if any.
  std::optional<TranslationError> finish(std::optional<TranslationError> walk_error) {
    flush();
    if (!error_ && walk_error) {
      error_ = std::move(walk_error);
    }
    return std::move(error_);
  }

  Conversion take() && {
    conversion_.parts.front() = todo_header(conversion_.messages);
    if (conversion_.parts.size() > 1) {
      conversion_.parts[1].erase(0, 2);
    }
    return std::move(conversion_);
  }

 private:
  static constexpr std::size_t kBatchUnits = 4096;

  // Each block is translated with a whole budget of its own, so that a
  // snippet bomb inside one block still stops early, and tells what it took
  // up to its end or its error. One thread takes the same amounts in the same
  // order from one budget, so it runs out at the first step where the running
  // total passes the budget: at that step's own charge when it is the walk's,
  // and inside the block otherwise, before anything the block met after that
  // point; a block that ran out on its own budget runs out on the remainder
  // too, no later.
  bool over_budget(std::size_t nodes) const { return nodes > options_.node_budget - spent_; }

  void flush() {
    std::vector<Unit*> units;
    units.reserve(releases_.size());
    for (Step& step : steps_) {
      if (auto* unit = std::get_if<Unit>(&step)) {
        units.push_back(unit);
      }
    }
    // Each worker first translates the units whose nodes it read, freeing
    // them as it goes, then takes whatever is left; nodes of a unit taken
    // that way are freed later by their reader.
    std::vector<UnitResult> results(units.size());
    std::vector<std::atomic<bool>> taken(units.size());
    std::atomic<std::size_t> next_left{0};
    const auto translate = [&](std::size_t i, std::size_t worker) {
      // Freed as it is translated, and before the text is written, so that
      // statements and text take its place in this worker's heap.
      kdl::Node* own = releases_[i].reader == worker ? releases_[i].node : nullptr;
      results[i] = translate_unit(*units[i], history_, random_, options_, own);
      if (own != nullptr) {
        *own = kdl::Node{};
      }
      write_unit(results[i]);
    };
    if (units.size() == 1 && (releases_[0].reader == 0 || releases_[0].node == nullptr)) {
      // A lone block (a file that is one large block) stays with the calling
      // thread, worker 0, whose heap its nodes came from: another worker
      // could not reuse their memory.
      translate(0, 0);
    } else {
      pool_.run([&](std::size_t worker) {
        for (std::size_t i = 0; i < units.size(); ++i) {
          if (releases_[i].reader == worker && !taken[i].exchange(true)) {
            translate(i, worker);
          }
        }
        for (std::size_t i = next_left.fetch_add(1); i < units.size(); i = next_left.fetch_add(1)) {
          if (!taken[i].exchange(true)) {
            translate(i, worker);
          }
        }
      });
    }
    std::size_t next = 0;
    for (const Step& step : steps_) {
      if (error_) {
        break;
      }
      if (const auto* charge = std::get_if<Charge>(&step)) {
        if (over_budget(charge->nodes)) {
          error_ = node_budget_error();
          break;
        }
        spent_ += charge->nodes;
        continue;
      }
      UnitResult& result = results[next++];
      if (result.budget_exceeded || over_budget(result.charged)) {
        error_ = node_budget_error();
        break;
      }
      if (result.error) {
        error_ = std::move(result.error);
        break;
      }
      spent_ += result.charged;
      Messages& messages = conversion_.messages;
      for (std::string& todo : result.messages.todos) {
        messages.todos.push_back(std::move(todo));
      }
      for (std::string& warning : result.messages.warnings) {
        messages.warnings.push_back(std::move(warning));
      }
      if (!result.text.empty()) {
        conversion_.parts.push_back(std::move(result.text));
      }
    }
    steps_.clear();
    releases_.clear();
  }

  const SnippetHistory& history_;
  Random& random_;
  const ConversionOptions& options_;
  WorkerPool& pool_;
  std::vector<Step> steps_;
  // One for each unit among the steps, in the same order.
  std::vector<Release> releases_;
  std::size_t spent_ = 0;
  std::optional<TranslationError> error_;
  Conversion conversion_;
};

// The top level in document order: snippets are defined, includes and
// top-level uses walked into, and every other node handed to the merger as a
// unit. Snippet definitions go into a
// history, so that each unit sees those made before it.
class Walker {
 public:
  Walker(SnippetHistory& history, Random& random, const ConversionOptions& options, Merger& merger)
      : history_(history), session_(unused_messages_, random), merger_(merger) {
    session_.includes_enabled = options.includes_enabled;
    session_.node_budget = options.node_budget;
  }

  Session& session() { return session_; }

  // The top level of the document being converted.
  Translation<common::Ok> walk_document(NodePieces& document) {
    std::size_t count = 0;
    for (const std::vector<kdl::Node>& piece : document.pieces) {
      count += piece.size();
    }
    return walk_list(count, [&](const auto& walk_each) -> Translation<common::Ok> {
      for (std::size_t p = 0; p < document.pieces.size(); ++p) {
        for (kdl::Node& node : document.pieces[p]) {
          auto walked = walk_each(&node, node, document.readers[p]);
          if (!walked.ok()) {
            return walked;
          }
        }
      }
      return common::Ok{};
    });
  }

  // True when the walk ended because the merger settled an error.
  bool was_stopped() const { return stopped_; }

 private:
  // What the walk does for every document: one level of nesting, the node
  // count taken from the budget, then each node; `nodes` calls its argument
  // on each node in turn.
  template <class Nodes>
  Translation<common::Ok> walk_list(std::size_t count, const Nodes& nodes) {
    NestingScope depth(session_);
    if (depth.too_deep()) {
      return nesting_too_deep_error();
    }
    if (!merger_.add(Charge{count})) {
      return stopped();
    }
    auto charged = charge_nodes(session_, count);
    if (!charged.ok()) {
      return charged;
    }
    return nodes([this](kdl::Node* own, const kdl::Node& node, std::size_t reader) {
      return walk_node(own, node, reader);
    });
  }

  // A list of nodes: `own` when the walk may take them apart and free them
  // (a file's), null when they belong to a snippet.
  Translation<common::Ok> walk_nodes(std::vector<kdl::Node>* own,
                                     const std::vector<kdl::Node>& nodes, std::size_t reader) {
    return walk_list(nodes.size(), [&](const auto& walk_each) -> Translation<common::Ok> {
      for (std::size_t i = 0; i < nodes.size(); ++i) {
        auto walked = walk_each(own ? &(*own)[i] : nullptr, nodes[i], reader);
        if (!walked.ok()) {
          return walked;
        }
      }
      return common::Ok{};
    });
  }

  TranslationError stopped() {
    stopped_ = true;
    return TranslationError{};
  }

  Translation<common::Ok> walk_node(kdl::Node* own, const kdl::Node& node, std::size_t reader) {
    if (node.name == "include") {
      return walk_include(node);
    }
    if (node.name == "snippet") {
      const std::string* name = value_text(node);
      if (!name) {
        return TranslationError{"snippet node must have a value"};
      }
      if (node.children) {
        history_.define(*name, own ? std::move(*own->children) : *node.children);
      }
      return common::Ok{};
    }
    if (node.name == "use") {
      const std::string* name = value_text(node);
      if (!name) {
        return TranslationError{"snippet node must have a value"};
      }
      const std::vector<kdl::Node>* found = history_.find(*name, history_.version());
      if (found == nullptr) {
        return TranslationError{"snippet not found: " + *name};
      }
      return within_snippet(session_, *name,
                            [&] { return walk_nodes(nullptr, *found, Release::kNoReader); });
    }
    Unit unit;
    unit.node = &node;
    unit.depth = session_.depth;
    unit.active_snippets = session_.active_snippets;
    unit.snippet_version = history_.version();
    const Release release{.node = own, .reader = own ? reader : Release::kNoReader};
    if (!merger_.add(std::move(unit), release)) {
      return stopped();
    }
    return common::Ok{};
  }

  Translation<common::Ok> walk_include(const kdl::Node& node) {
    return for_each_included_file(node, session_,
                                  [&](const std::string& path) { return walk_file(path); });
  }

  Translation<common::Ok> walk_file(const std::string& path) {
    const std::string identity = file_identity(path);
    if (!identity.empty()) {
      for (const std::string& active : session_.active_files) {
        if (active == identity) {
          return TranslationError{"include cycle detected: " + path};
        }
      }
    }
    auto nodes = read_kdl_file(path);
    if (!nodes.ok()) {
      return TranslationError{"can't parse kdl file: " + nodes.error().message};
    }
    // Kept until the end: units point into it. Read here, on worker 0.
    std::vector<kdl::Node>& included = included_.emplace_back(std::move(nodes).value());
    session_.active_files.push_back(identity);
    auto walked = walk_nodes(&included, included, 0);
    session_.active_files.pop_back();
    return walked;
  }

  SnippetHistory& history_;
  Messages unused_messages_;
  Session session_;
  Merger& merger_;
  std::deque<std::vector<kdl::Node>> included_;
  bool stopped_ = false;
};

std::size_t workers_for(const ConversionOptions& options) {
  return options.workers == 0 ? available_workers() : options.workers;
}

// The allocator grows a thread's own heap a page at a time, and each growth
// (an mprotect) stalls the page faults of every other thread. One large block
// taken and given back on each worker grows its heap once; the program raises
// the allocator's thresholds so that the block comes from that heap and stays
// mapped after it is freed.
void grow_worker_heaps(WorkerPool& pool) {
  pool.run([](std::size_t worker) {
    constexpr std::size_t kWarmBytes = std::size_t{16} << 20;
    if (worker != 0) {
      void* volatile warm = std::malloc(kWarmBytes);
      std::free(warm);
    }
  });
}

common::Result<NodePieces> read_in_parallel(std::string_view text, const ConversionOptions& options,
                                            WorkerPool& pool) {
  const std::size_t pieces = options.pieces == 0 ? pool.size() * 4 : options.pieces;
  return read_kdl_text_in_pieces(text, piece_cuts(text, pieces), pool);
}

ConversionResult translate_pieces(NodePieces& document, const std::string& path, Random& random,
                                  const ConversionOptions& options, WorkerPool& pool) {
  std::optional<TranslationError> error;
  Conversion conversion;
  {
    // Units point into the history and the walker's included files until
    // they are merged.
    SnippetHistory history;
    Merger merger(history, random, options, pool);
    Walker walker(history, random, options, merger);
    mark_file_active(walker.session(), path);
    auto walked = walker.walk_document(document);
    std::optional<TranslationError> walk_error;
    if (!walked.ok() && !walker.was_stopped()) {
      walk_error = std::move(walked).error();
    }
    error = merger.finish(std::move(walk_error));
    if (!error) {
      conversion = std::move(merger).take();
    }
  }
  // What the translation left of the document, each piece freed by the
  // worker that read it.
  pool.run([&](std::size_t worker) {
    for (std::size_t p = 0; p < document.pieces.size(); ++p) {
      if (document.readers[p] == worker) {
        document.pieces[p] = {};
      }
    }
  });
  if (error) {
    return translating_error(std::move(*error));
  }
  return conversion;
}

}  // namespace

std::string Conversion::text() const {
  std::string joined;
  for (const std::string& part : parts) {
    joined += part;
  }
  return joined;
}

ConversionResult convert_sequentially(std::string_view text, const std::string& path,
                                      Random& random, const ConversionOptions& options) {
  auto nodes = read_kdl_text(text);
  if (!nodes.ok()) {
    return reading_error(std::move(nodes.error().message));
  }
  return convert_nodes(std::move(nodes).value(), path, random, options);
}

ConversionResult convert_nodes(std::vector<kdl::Node> nodes, const std::string& path,
                               Random& random, const ConversionOptions& options) {
  NodePieces document;
  document.pieces.push_back(std::move(nodes));
  document.readers.push_back(0);
  WorkerPool pool(1);
  return translate_pieces(document, path, random, options, pool);
}

ConversionResult convert(std::string_view text, const std::string& path, Random& random,
                         const ConversionOptions& options) {
  if (text.size() < options.parallel_threshold) {
    return convert_sequentially(text, path, random, options);
  }
  WorkerPool pool(workers_for(options));
  grow_worker_heaps(pool);
  auto read = read_in_parallel(text, options, pool);
  if (!read.ok()) {
    return reading_error(std::move(read.error().message));
  }
  return translate_pieces(read.value(), path, random, options, pool);
}

ConversionResult convert_file(const std::string& path, Random& random,
                              const ConversionOptions& options) {
  const auto size = file_size(path);
  if (!size || *size < options.parallel_threshold) {
    auto text = common::read_file(path);
    if (!text.ok()) {
      return reading_error(std::move(text.error().message));
    }
    return convert(text.value(), path, random, options);
  }
  WorkerPool pool(workers_for(options));
  grow_worker_heaps(pool);
  auto text = read_file_in_parallel(path, pool);
  if (!text.ok()) {
    return reading_error(std::move(text.error().message));
  }
  auto read = read_in_parallel(text.value().view(), options, pool);
  if (!read.ok()) {
    return reading_error(std::move(read.error().message));
  }
  // The nodes hold copies of everything the translation needs.
  text.value().release();
  return translate_pieces(read.value(), path, random, options, pool);
}

}  // namespace kdl2vessun
