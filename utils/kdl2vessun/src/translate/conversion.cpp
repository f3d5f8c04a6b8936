#include "translate/conversion.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "common/heap.hpp"
#include "common/platform.hpp"
#include "translate/document.hpp"
#include "translate/frame.hpp"
#include "translate/host_headers.hpp"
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

// The text of one top-level block, written as its statements come so that
// no tree of the whole block is ever held: what the body writer writes for
// the block's statements, once for each of its host blocks. The statements
// come in batches, each written into a text of its own, by any thread, in any
// order; the texts are joined in order.
class BlockWriter {
 public:
  struct Batch {
    vessunconf::Block statements;
    std::string text;
    // What joining the texts needs to know once the statements are gone:
    // whether the last statement wants a ";" before a bare block, and
    // whether the first is one that wants it after a directive.
    bool last_before_bare_block = false;
    bool first_after_directive = false;
    // The block's last statements, the grouped and log blocks, which are
    // of another size than its runs.
    bool tail = false;
  };

  // The next statements of the body, to be written by write() or finish().
  // Batches already added stay where they are.
  void add(std::vector<vessunconf::Statement> statements, bool tail = false) {
    if (!statements.empty()) {
      batches_.push_back(std::make_unique<Batch>());
      batches_.back()->statements.statements = std::move(statements);
      batches_.back()->tail = tail;
    }
  }

  // A batch write() already wrote.
  void add_written(Batch batch) {
    if (!batch.text.empty()) {
      batches_.push_back(std::make_unique<Batch>(std::move(batch)));
    }
  }

  // The batches no earlier call handed out, for write() on other threads
  // while more are added. The statements of those handed out before, written
  // since, are freed here, by the thread that made them: freeing them where
  // they were written had every writer wait for that thread's heap.
  std::vector<Batch*> hand_out() {
    for (std::size_t k = freed_; k < handed_out_; ++k) {
      batches_[k]->statements = {};
    }
    freed_ = handed_out_;
    std::vector<Batch*> out;
    for (; handed_out_ < batches_.size(); ++handed_out_) {
      out.push_back(batches_[handed_out_].get());
    }
    return out;
  }

  // Writes the batch's text; its statements stay for hand_out() to free.
  static void write(Batch& batch) {
    const std::vector<vessunconf::Statement>& statements = batch.statements.statements;
    if (statements.empty()) {
      return;
    }
    // The rule asks one thing of each side, so each side is asked against
    // a plain stand-in for the other, without keeping a copy of either.
    static const vessunconf::Statement bare_block{vessunconf::statement::BareBlock{}};
    static const vessunconf::Statement directive{vessunconf::statement::Directive{}};
    batch.last_before_bare_block =
        vessunconf::needs_semicolon(statements.back(), bare_block, commented(statements.back()));
    batch.first_after_directive = vessunconf::needs_semicolon(directive, statements.front(), false);
    // Sized as the thread's last text of its kind was, with room for the
    // "}" or ";" that joining may add: a text grown from empty is copied once
    // per doubling and keeps up to half its room unused, and the blocks of
    // one configuration are mostly alike. Only the room depends on it, never
    // the text.
    thread_local std::size_t last_size[2] = {};
    std::size_t& last = last_size[batch.tail ? 1 : 0];
    batch.text.reserve(last + last / 8 + 2);
    vessunconf::write_block_body(batch.statements, batch.text);
    last = batch.text.size();
  }

  // The block's text for its node's name, each statement preceded by the
  // blank line that separates top-level statements, once every batch handed
  // out is written; host blocks that cannot be written are reported as
  // host_lists() says.
  std::vector<std::string> finish(std::string_view name, Messages& messages) {
    for (Batch* batch : hand_out()) {
      write(*batch);
    }
    // The body writer ends a statement with ";" by what follows it.
    for (std::size_t k = 0; k + 1 < batches_.size(); ++k) {
      if (batches_[k]->last_before_bare_block && batches_[k + 1]->first_after_directive) {
        std::string& text = batches_[k]->text;
        text.back() = ';';
        text += '\n';
      }
    }
    std::vector<std::string> heads;
    if (name == "globals") {
      heads.emplace_back("\n\n{\n");
    } else {
      for (const std::vector<vessunconf::HostPattern>& hosts : host_lists(name, messages)) {
        std::string head = "\n\n";
        vessunconf::write_host_list(hosts, head);
        head += " {\n";
        heads.push_back(std::move(head));
      }
    }
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < heads.size(); ++i) {
      const bool last = i + 1 == heads.size();
      parts.push_back(std::move(heads[i]));
      for (const std::unique_ptr<Batch>& batch : batches_) {
        parts.push_back(last ? std::move(batch->text) : batch->text);
      }
      parts.back() += '}';
    }
    batches_.clear();
    return parts;
  }

 private:
  static bool commented(const vessunconf::Statement& statement) {
    const auto* directive = std::get_if<vessunconf::statement::Directive>(&statement.kind);
    return directive != nullptr && directive->trailing_comment.has_value();
  }

  // Each batch apart: one being written elsewhere stays in place while more
  // come.
  std::vector<std::unique_ptr<Batch>> batches_;
  std::size_t handed_out_ = 0;
  std::size_t freed_ = 0;
};

// What the merge takes of a translated top-level block.
struct UnitResult {
  std::optional<TranslationError> error;
  bool budget_exceeded = false;
  // Nodes taken from the budget, up to the error when there was one.
  std::size_t charged = 0;
  Messages messages;
  // The block's text (BlockWriter::finish()).
  std::vector<std::string> parts;
};

// One top-level block met by the walk, with everything of the walk's state
// that its translation reads, translated a run of its children at a time:
// all of them at once, or, for a block that pieces of the text cut, the
// children each piece holds.
class BlockUnit {
 public:
  BlockUnit(std::string name, std::size_t depth, std::vector<std::string> active_snippets,
            std::size_t snippet_version, const SnippetHistory& history, Random& random,
            const ConversionOptions& options)
      : name_(std::move(name)),
        session_(result_.messages, random),
        budget_(options.node_budget),
        depth_(depth) {
    session_.includes_enabled = options.includes_enabled;
    session_.node_budget = options.node_budget;
    session_.snippet_history = &history;
    session_.snippet_version = snippet_version;
    session_.depth = depth;
    session_.active_snippets = std::move(active_snippets);
  }
  BlockUnit(const BlockUnit&) = delete;
  BlockUnit& operator=(const BlockUnit&) = delete;

  // The next children (null for a block node without any); `consume` when
  // they may be freed as they go.
  void translate(std::vector<kdl::Node>* children, bool consume) {
    if (result_.error) {
      return;
    }
    if (children == nullptr) {
      result_.error = TranslationError{"block node must have children"};
      return;
    }
    if (!block_) {
      block_.emplace(session_);
    }
    auto translated = consume ? block_->add_consuming(*children) : block_->add(*children);
    if (!translated.ok()) {
      result_.error = std::move(translated).error();
      return;
    }
    writer_.add(block_->take_output());
  }

  // A run of a block that pieces cut, translated apart from the runs before
  // it, on a frame and a session of its own, and written; usable in their
  // place when it reached nothing that runs before it could have changed.
  struct Speculation {
    bool usable = false;
    Messages messages;
    std::size_t charged = 0;
    BlockWriter::Batch batch;
  };

  // Reads only what no other thread changes meanwhile: any number of runs
  // of the block may be translated so at once.
  Speculation speculate(const std::vector<kdl::Node>& children) const {
    Speculation speculation;
    Session session(speculation.messages, session_.random);
    session.includes_enabled = session_.includes_enabled;
    session.node_budget = budget_;
    session.snippet_history = session_.snippet_history;
    session.snippet_version = session_.snippet_version;
    session.depth = depth_;
    session.active_snippets = session_.active_snippets;
    BlockInRuns block(session);
    auto added = block.add(children);
    speculation.usable = added.ok() && !block.reached_shared();
    if (speculation.usable) {
      speculation.charged = budget_ - session.node_budget;
      speculation.batch.statements.statements = block.take_output();
      BlockWriter::write(speculation.batch);
      speculation.batch.statements = {};
    }
    return speculation;
  }

  // The run after those before it: its speculation when usable, otherwise
  // the run translated after them, as translate() does.
  void take(Speculation& speculation, std::vector<kdl::Node>* children) {
    if (result_.error) {
      return;
    }
    if (!speculation.usable || speculation.charged > session_.node_budget) {
      translate(children, false);
      return;
    }
    session_.node_budget -= speculation.charged;
    for (std::string& todo : speculation.messages.todos) {
      result_.messages.todos.push_back(std::move(todo));
    }
    for (std::string& warning : speculation.messages.warnings) {
      result_.messages.warnings.push_back(std::move(warning));
    }
    writer_.add_written(std::move(speculation.batch));
  }

  // Once its last children are translated: the rest of the block written,
  // and the result for the merge.
  void finish() {
    if (!result_.error) {
      if (!block_) {
        block_.emplace(session_);
      }
      writer_.add(block_->finish(), true);
      result_.parts = writer_.finish(name_, result_.messages);
    }
    result_.charged = budget_ - session_.node_budget;
    result_.budget_exceeded = session_.budget_exceeded;
    // Freed by the worker that allocated them.
    block_.reset();
    writer_ = {};
  }
  UnitResult& result() { return result_; }
  BlockWriter& writer() { return writer_; }

 private:
  std::string name_;
  UnitResult result_;
  Session session_;
  std::size_t budget_;
  // The walk's depth at the block, before the block's own level.
  std::size_t depth_;
  std::optional<BlockInRuns> block_;
  BlockWriter writer_;
};

// One run of a block's children for the merge to translate: the whole
// children block, or the part of it that one piece of the text holds.
struct Run {
  std::shared_ptr<BlockUnit> unit;
  // The children, which a run of a document's block may free (`consume`),
  // or a snippet's, which it only reads; null for a block node without
  // children.
  std::vector<kdl::Node>* children = nullptr;
  bool consume = false;
  // The worker whose allocations the children are made of.
  std::size_t reader = 0;
  // The block's last run: its result is merged after it.
  bool last = true;
  // The block's only run; the runs of a block that pieces cut are taken in
  // order by worker 0, each translated beforehand on any worker when it can
  // be (BlockUnit::speculate()).
  bool whole = true;
};

// Nodes the walk itself took from the budget at that place (a document's,
// an included file's or a used snippet's top-level count).
struct Charge {
  std::size_t nodes = 0;
};

using Step = std::variant<Run, Charge>;

// The ordered merge of the walk's steps. Blocks are translated a batch at a
// time, so that the results waiting to be merged stay few and an early error
// stops the walk soon; the merge then decides, in document order, what one
// thread would have met first: the node budget running out (the running total
// of every step's charge), a block's error, or the walk's own.
class Merger {
 public:
  Merger(WorkerPool& pool, const ConversionOptions& options) : options_(options), pool_(pool) {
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
  bool add(Run run) {
    if (error_) {
      return false;
    }
    steps_.emplace_back(std::move(run));
    if (++runs_ >= kBatchRuns) {
      flush();
    }
    return !error_;
  }

  // Translates and merges what is waiting.
  void flush() {
    translate_waiting();
    merge_waiting();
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
  static constexpr std::size_t kBatchRuns = 4096;

  // Each block is translated with a whole budget of its own, so that a
  // snippet bomb inside one block still stops early, and tells what it took
  // up to its end or its error. One thread takes the same amounts in the same
  // order from one budget, so it runs out at the first step where the running
  // total passes the budget: at that step's own charge when it is the walk's,
  // and inside the block otherwise, before anything the block met after that
  // point; a block that ran out on its own budget runs out on the remainder
  // too, no later.
  bool over_budget(std::size_t nodes) const { return nodes > options_.node_budget - spent_; }

  // Blocks go side by side, the runs of one block on one worker, in order,
  // and the runs of a block that pieces cut each on a worker of its own,
  // speculatively (BlockUnit::speculate()); beside them, the statements that
  // such blocks translated in order before are written. Each worker first
  // takes the whole blocks whose children it read, then whatever is left.
  void translate_waiting() {
    std::vector<std::vector<Run*>> blocks;
    std::vector<Run*> cut_runs;
    for (Step& step : steps_) {
      if (auto* run = std::get_if<Run>(&step)) {
        if (!run->whole) {
          cut_runs.push_back(run);
          continue;
        }
        if (blocks.empty() || blocks.back().front()->unit != run->unit) {
          blocks.emplace_back();
        }
        blocks.back().push_back(run);
      }
    }
    std::vector<BlockWriter::Batch*> batches;
    for (std::size_t i = 0; i < cut_runs.size(); ++i) {
      if (i == 0 || cut_runs[i]->unit != cut_runs[i - 1]->unit) {
        std::vector<BlockWriter::Batch*> handed = cut_runs[i]->unit->writer().hand_out();
        batches.insert(batches.end(), handed.begin(), handed.end());
      }
    }
    std::vector<BlockUnit::Speculation> speculations(cut_runs.size());
    // Children of a whole block are freed as they are translated only by the
    // worker that read them, into its own heap: freeing into another's heap
    // while its owner allocates makes both wait for its lock. The others'
    // are freed with their pieces, by their readers, as are all runs of a
    // block that pieces cut.
    const auto perform = [&](std::size_t task, std::size_t worker) {
      if (task < blocks.size()) {
        for (Run* run : blocks[task]) {
          run->unit->translate(run->children, run->consume && run->reader == worker);
          if (run->last) {
            run->unit->finish();
          }
        }
        return;
      }
      task -= blocks.size();
      if (task < cut_runs.size()) {
        speculations[task] = cut_runs[task]->unit->speculate(*cut_runs[task]->children);
        return;
      }
      BlockWriter::write(*batches[task - cut_runs.size()]);
    };
    const std::size_t tasks = blocks.size() + cut_runs.size() + batches.size();
    if (tasks == 1) {
      // A lone task stays with the calling thread, worker 0: waking the
      // others would only cost.
      perform(0, 0);
    } else if (tasks > 1) {
      std::vector<std::atomic<bool>> taken(tasks);
      std::atomic<std::size_t> next_left{0};
      pool_.run([&](std::size_t worker) {
        for (std::size_t i = 0; i < blocks.size(); ++i) {
          if (blocks[i].front()->reader == worker && !taken[i].exchange(true)) {
            perform(i, worker);
          }
        }
        for (std::size_t i = next_left.fetch_add(1); i < tasks; i = next_left.fetch_add(1)) {
          if (!taken[i].exchange(true)) {
            perform(i, worker);
          }
        }
      });
    }
    // In order, on worker 0: the heap a cut block's statements come from
    // when its speculation cannot be used, which then reuses their memory.
    for (std::size_t i = 0; i < cut_runs.size(); ++i) {
      cut_runs[i]->unit->take(speculations[i], cut_runs[i]->children);
      if (cut_runs[i]->last) {
        cut_runs[i]->unit->finish();
      }
    }
    runs_ = 0;
  }

  void merge_waiting() {
    std::size_t merged = 0;
    for (; merged < steps_.size() && !error_; ++merged) {
      Step& step = steps_[merged];
      if (const auto* charge = std::get_if<Charge>(&step)) {
        if (over_budget(charge->nodes)) {
          error_ = node_budget_error();
          break;
        }
        spent_ += charge->nodes;
        continue;
      }
      Run& run = std::get<Run>(step);
      if (!run.last) {
        continue;
      }
      merge(run.unit->result());
    }
    steps_.clear();
  }

  void merge(UnitResult& result) {
    if (result.budget_exceeded || over_budget(result.charged)) {
      error_ = node_budget_error();
      return;
    }
    if (result.error) {
      error_ = std::move(result.error);
      return;
    }
    spent_ += result.charged;
    Messages& messages = conversion_.messages;
    for (std::string& todo : result.messages.todos) {
      messages.todos.push_back(std::move(todo));
    }
    for (std::string& warning : result.messages.warnings) {
      messages.warnings.push_back(std::move(warning));
    }
    for (std::string& part : result.parts) {
      conversion_.parts.push_back(std::move(part));
    }
  }

  const ConversionOptions& options_;
  WorkerPool& pool_;
  std::vector<Step> steps_;
  std::size_t runs_ = 0;
  std::size_t spent_ = 0;
  std::optional<TranslationError> error_;
  Conversion conversion_;
};

// The top level in document order: snippets are defined, includes and
// top-level uses walked into, and every other node handed to the merger as a
// block to translate. Snippet definitions go into a history, so that each
// block sees those made before it. A document comes whole (walk_whole()) or
// as the pieces of its text, one after the other (walk_piece(), then
// end_pieces()).
class Walker {
 public:
  Walker(SnippetHistory& history, Random& random, const ConversionOptions& options, Merger& merger)
      : history_(history),
        random_(random),
        options_(options),
        session_(unused_messages_, random),
        merger_(merger) {
    session_.includes_enabled = options.includes_enabled;
    session_.node_budget = options.node_budget;
  }

  Session& session() { return session_; }

  // The top level of the document being converted, read whole by `reader`.
  Translation<common::Ok> walk_whole(std::vector<kdl::Node>& nodes, std::size_t reader) {
    return walk_nodes(&nodes, nodes, reader);
  }

  // The top-level nodes of the next piece of the document. The document's
  // count is taken from the budget after the last piece, not before the
  // first as walk_whole() does: the two differ only in which error comes
  // first, and a road in pieces meeting an error leaves it to the road of
  // the whole text.
  Translation<common::Ok> walk_piece(kdl::Piece& piece, std::size_t reader) {
    NestingScope depth(session_);
    if (open_unit_) {
      if (!merger_.add(Run{.unit = open_unit_,
                           .children = &piece.continued,
                           .consume = true,
                           .reader = reader,
                           .last = piece.closes,
                           .whole = false})) {
        return stopped();
      }
      if (piece.closes) {
        open_unit_.reset();
      }
    } else if (open_node_) {
      std::vector<kdl::Node>& children = *open_node_->children;
      std::move(piece.continued.begin(), piece.continued.end(), std::back_inserter(children));
      if (piece.closes) {
        auto walked = walk_node(&*open_node_, *open_node_, reader);
        open_node_.reset();
        if (!walked.ok()) {
          return walked;
        }
      }
    }
    top_level_count_ += piece.nodes.size();
    for (std::size_t i = 0; i < piece.nodes.size(); ++i) {
      kdl::Node& node = piece.nodes[i];
      if (i + 1 == piece.nodes.size() && piece.ends_open) {
        if (is_block(node)) {
          open_unit_ = new_unit(node.name);
          if (!merger_.add(Run{.unit = open_unit_,
                               .children = &*node.children,
                               .consume = true,
                               .reader = reader,
                               .last = false,
                               .whole = false})) {
            return stopped();
          }
        } else {
          // Gathered whole, from the pieces that go on with it.
          open_node_ = std::move(node);
        }
        break;
      }
      auto walked = walk_node(&node, node, reader);
      if (!walked.ok()) {
        return walked;
      }
    }
    return common::Ok{};
  }

  Translation<common::Ok> end_pieces() {
    if (!merger_.add(Charge{top_level_count_})) {
      return stopped();
    }
    return charge_nodes(session_, top_level_count_);
  }

  // True when the walk ended because the merger settled an error.
  bool was_stopped() const { return stopped_; }

 private:
  static bool is_block(const kdl::Node& node) {
    return node.name != "include" && node.name != "snippet" && node.name != "use";
  }

  std::shared_ptr<BlockUnit> new_unit(const std::string& name) {
    return std::make_shared<BlockUnit>(name, session_.depth, session_.active_snippets,
                                       history_.version(), history_, random_, options_);
  }

  // A list of nodes: `own` when the walk may take them apart and free them
  // (a file's), null when they belong to a snippet. One level of nesting,
  // the node count taken from the budget, then each node.
  Translation<common::Ok> walk_nodes(std::vector<kdl::Node>* own,
                                     const std::vector<kdl::Node>& nodes, std::size_t reader) {
    NestingScope depth(session_);
    if (depth.too_deep()) {
      return nesting_too_deep_error();
    }
    if (!merger_.add(Charge{nodes.size()})) {
      return stopped();
    }
    auto charged = charge_nodes(session_, nodes.size());
    if (!charged.ok()) {
      return charged;
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      auto walked = walk_node(own ? &(*own)[i] : nullptr, nodes[i], reader);
      if (!walked.ok()) {
        return walked;
      }
    }
    return common::Ok{};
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
      return within_snippet(session_, *name, [&] { return walk_nodes(nullptr, *found, 0); });
    }
    std::vector<kdl::Node>* children = !node.children ? nullptr
                                       : own          ? &*own->children
                                             : const_cast<std::vector<kdl::Node>*>(&*node.children);
    if (!merger_.add(Run{.unit = new_unit(node.name),
                         .children = children,
                         .consume = own != nullptr,
                         .reader = reader})) {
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
    // Kept until the end: runs point into it. Read here, on worker 0.
    std::vector<kdl::Node>& included = included_.emplace_back(std::move(nodes).value());
    session_.active_files.push_back(identity);
    auto walked = walk_nodes(&included, included, 0);
    session_.active_files.pop_back();
    return walked;
  }

  SnippetHistory& history_;
  Random& random_;
  const ConversionOptions& options_;
  Messages unused_messages_;
  Session session_;
  Merger& merger_;
  std::deque<std::vector<kdl::Node>> included_;
  // The block or the other node that the last piece left open.
  std::shared_ptr<BlockUnit> open_unit_;
  std::optional<kdl::Node> open_node_;
  std::size_t top_level_count_ = 0;
  bool stopped_ = false;
};

std::size_t workers_for(const ConversionOptions& options) {
  return options.workers == 0 ? available_workers() : options.workers;
}

// The allocator grows a thread's own heap a page at a time, and each growth
// (an mprotect) stalls the page faults of every other thread; each small page
// is then faulted in on its own. Each worker grows its heap once: worker 0,
// which walks the document and holds much of the output, by a few times the
// input (only the pages touched count), in large pages where the system has
// them; the others by what a few waves of pieces take. The program raises
// the allocator's thresholds so that the memory stays in the heaps.
void grow_worker_heaps(WorkerPool& pool, std::size_t text_bytes) {
  pool.run([&](std::size_t worker) {
    constexpr std::size_t kWarmBytes = std::size_t{16} << 20;
    constexpr std::size_t kWorkerZeroBytesPerInputByte = 3;
    if (worker == 0) {
      common::heap::grow(text_bytes * kWorkerZeroBytesPerInputByte);
    } else {
      void* volatile warm = std::malloc(kWarmBytes);
      std::free(warm);
    }
  });
}

// A piece of the text as it was read, with the worker that read it.
struct ReadPiece {
  kdl::Piece piece;
  std::size_t reader = 0;
};

// What is left of the pieces that `worker` read, freed on that worker.
void free_read_by(std::vector<ReadPiece>& pieces, std::size_t worker) {
  for (ReadPiece& read : pieces) {
    if (read.reader == worker) {
      read.piece = {};
    }
  }
}

// The pieces of a text between its cuts, read a few at a time (a wave), so
// that only the nodes of those are held at once.
class PieceStream {
 public:
  PieceStream(std::string_view text, std::vector<std::size_t> cuts)
      : text_(text), cuts_(std::move(cuts)) {}

  bool done() const { return next_ + 1 >= cuts_.size(); }

  // The next pieces, up to `count`, read on the pool's workers, after each
  // worker freed what is left of the pieces it read of the wave before
  // (`done`, emptied): one round of the workers does both. Each piece is read
  // from the state in which the one before it ends, guessed while they are
  // read side by side and read again where the guess was wrong; nothing when
  // a piece does not read from that state.
  std::optional<std::vector<ReadPiece>> next_wave(WorkerPool& pool, std::size_t count,
                                                  std::vector<ReadPiece>& done) {
    const std::size_t n = std::min(count, cuts_.size() - 1 - next_);
    std::vector<ReadPiece> wave(n);
    std::vector<kdl::PieceStart> starts(n);
    std::vector<char> read(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
      starts[i] = i == 0 ? start_of_next_ : kdl::likely_start(text_, cuts_[next_ + i]);
    }
    std::atomic<std::size_t> next{0};
    pool.run([&](std::size_t worker) {
      free_read_by(done, worker);
      for (std::size_t i = next.fetch_add(1); i < n; i = next.fetch_add(1)) {
        auto piece = kdl::parse_piece(text_, cuts_[next_ + i], cuts_[next_ + i + 1], starts[i]);
        if (piece.ok()) {
          wave[i] = ReadPiece{std::move(piece).value(), worker};
          read[i] = 1;
        }
      }
    });
    done.clear();
    kdl::PieceStart start = start_of_next_;
    for (std::size_t i = 0; i < n; ++i) {
      if (read[i] == 0 || starts[i] != start) {
        auto piece = kdl::parse_piece(text_, cuts_[next_ + i], cuts_[next_ + i + 1], start);
        if (!piece.ok()) {
          return std::nullopt;
        }
        wave[i] = ReadPiece{std::move(piece).value(), 0};
      }
      start =
          wave[i].piece.ends_open ? kdl::PieceStart::InsideBlock : kdl::PieceStart::BetweenNodes;
    }
    start_of_next_ = start;
    next_ += n;
    return wave;
  }

 private:
  std::string_view text_;
  std::vector<std::size_t> cuts_;
  std::size_t next_ = 0;
  kdl::PieceStart start_of_next_ = kdl::PieceStart::BetweenNodes;
};

// The conversion of a document, fed to the walker by `walk`, which returns
// the walk's error. Only the walk and the merger's handling of errors differ
// between a document read whole and one read in pieces.
template <class Walk>
ConversionResult translate_document(const std::string& path, Random& random,
                                    const ConversionOptions& options, WorkerPool& pool,
                                    const Walk& walk) {
  std::optional<TranslationError> error;
  Conversion conversion;
  {
    // Runs point into the history and the walker's included files until
    // they are merged.
    SnippetHistory history;
    Merger merger(pool, options);
    Walker walker(history, random, options, merger);
    mark_file_active(walker.session(), path);
    auto walked = walk(walker, merger);
    std::optional<TranslationError> walk_error;
    if (!walked.ok() && !walker.was_stopped()) {
      walk_error = std::move(walked).error();
    }
    error = merger.finish(std::move(walk_error));
    if (!error) {
      conversion = std::move(merger).take();
    }
  }
  if (error) {
    return translating_error(std::move(*error));
  }
  return conversion;
}

// The document read whole, its nodes those of `reader`, which frees them.
ConversionResult translate_whole(std::vector<kdl::Node>& nodes, std::size_t reader,
                                 const std::string& path, Random& random,
                                 const ConversionOptions& options, WorkerPool& pool) {
  auto converted = translate_document(path, random, options, pool, [&](Walker& walker, Merger&) {
    return walker.walk_whole(nodes, reader);
  });
  // What the translation left of the document, freed by the worker that
  // read it.
  pool.run([&](std::size_t worker) {
    if (worker == reader) {
      nodes = {};
    }
  });
  return converted;
}

// The road in pieces: a wave of pieces read side by side, walked in order,
// its blocks translated, and its nodes freed by their readers as the next
// wave is read. Nothing when a piece does not read, or on any error: the
// road of the whole text then gives the answer, with its own error.
std::optional<ConversionResult> translate_in_pieces(std::string_view text, const std::string& path,
                                                    Random& random,
                                                    const ConversionOptions& options,
                                                    WorkerPool& pool) {
  const std::size_t piece_bytes = pool.size() == 1 ? kLonePieceBytes : kPieceBytes;
  const std::size_t count =
      options.pieces != 0 ? options.pieces : std::max<std::size_t>(1, text.size() / piece_bytes);
  PieceStream stream(text, kdl::piece_cuts(text, count));
  bool unread = false;
  auto converted = translate_document(
      path, random, options, pool, [&](Walker& walker, Merger& merger) -> Translation<common::Ok> {
        std::vector<ReadPiece> done;
        const auto free_done = [&] {
          pool.run([&](std::size_t worker) { free_read_by(done, worker); });
        };
        while (!stream.done()) {
          auto wave = stream.next_wave(pool, pool.size(), done);
          if (!wave) {
            unread = true;
            return TranslationError{};
          }
          done = std::move(*wave);
          for (ReadPiece& read : done) {
            auto walked = walker.walk_piece(read.piece, read.reader);
            if (!walked.ok()) {
              merger.flush();
              free_done();
              return walked;
            }
          }
          merger.flush();
        }
        free_done();
        return walker.end_pieces();
      });
  if (unread || !converted.ok()) {
    return std::nullopt;
  }
  return converted;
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
  WorkerPool pool(1);
  return translate_whole(nodes, 0, path, random, options, pool);
}

namespace {

// convert() on the pool.
ConversionResult convert_on(std::string_view text, const std::string& path, Random& random,
                            const ConversionOptions& options, WorkerPool& pool) {
  if (auto converted = translate_in_pieces(text, path, random, options, pool)) {
    return std::move(*converted);
  }
  auto nodes = read_kdl_text(text);
  if (!nodes.ok()) {
    return reading_error(std::move(nodes.error().message));
  }
  return translate_whole(nodes.value(), 0, path, random, options, pool);
}

}  // namespace

ConversionResult convert(std::string_view text, const std::string& path, Random& random,
                         const ConversionOptions& options) {
  if (text.size() < options.parallel_threshold) {
    return convert_sequentially(text, path, random, options);
  }
  WorkerPool pool(workers_for(options));
  grow_worker_heaps(pool, text.size());
  return convert_on(text, path, random, options, pool);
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
  grow_worker_heaps(pool, *size);
  auto text = read_file_in_parallel(path, pool);
  if (!text.ok()) {
    return reading_error(std::move(text.error().message));
  }
  return convert_on(text.value().view(), path, random, options, pool);
}

}  // namespace kdl2vessun
