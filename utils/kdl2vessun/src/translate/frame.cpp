/*
 * Turns the nodes of a block into statements. Each node is passed to the handler found for its
 * name, which writes into the frame; the frame's sizes are noted beforehand, so that output which
 * cannot be written is cut off again. At the end the frame's lists are joined into one. Nested
 * blocks get a frame of their own but share the session, which carries the nesting depth and the
 * node budget across all of them. SpliceQueue expands snippets in place for handlers that work
 * through a queue of nodes.
 */
#include "translate/frame.hpp"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "translate/dispatch.hpp"
#include "translate/writable.hpp"

namespace kdl2vessun {

using vessunconf::Block;
using vessunconf::Statement;

namespace {

void report_unsupported(Messages& messages, const std::string& name) {
  add_todo(messages, "Unsupported directive: " + name);
  add_warning(messages, "Directive '" + name + "' is not supported and was ignored.");
}

bool has_provider(const Block& block) {
  return find_directive(block.statements, "provider") != nullptr;
}

// Moves the statements out of the block, which is of no use to the caller afterwards.
void append_block_directive(std::vector<Statement>& statements, std::string_view name,
                            Block& block) {
  vessunconf::statement::Directive directive;
  directive.name = std::string(name);
  // A translated block holds statements only (make_block_directive()).
  directive.nested_block.emplace().statements = std::move(block.statements);
  statements.push_back(Statement{std::move(directive)});
}

// A log block without a provider is left out without a message, along with any settings it
// gathered.
void append_log_block(std::vector<Statement>& statements, vessunconf::OptionalBlock& block) {
  if (block && has_provider(*block)) {
    append_block_directive(statements, "observability", *block);
  }
}

// The statements of a log block, none before its first use.
std::size_t size_of(const vessunconf::OptionalBlock& block) {
  return block ? block->statements.size() : 0;
}

bool log_block_writable_from(const vessunconf::OptionalBlock& block, std::size_t first) {
  return !block || writable_from(block->statements, first);
}

// Where every list that a handler appends to ended before it ran. The sizes
// of the grouped blocks are kept in a list of the caller's, reused for every
// node.
struct OutputMark {
  std::size_t output = 0;
  std::vector<std::size_t>& grouped;
  std::size_t access_log = 0;
  std::size_t error_log = 0;
  std::size_t otlp = 0;
};

// Only sizes are noted, so the undo is exact only for handlers that add at the end of these lists
// and leave earlier statements as they were.
void mark_output(const Frame& frame, OutputMark& mark) {
  mark.output = frame.output.size();
  mark.grouped.clear();
  for (const GroupedBlock& grouped : frame.grouped_blocks) {
    mark.grouped.push_back(grouped.block.statements.size());
  }
  mark.access_log = size_of(frame.access_log_block);
  mark.error_log = size_of(frame.error_log_block);
  mark.otlp = size_of(frame.otlp_block);
}

bool writable_since(const Frame& frame, const OutputMark& mark) {
  std::size_t index = 0;
  for (const GroupedBlock& grouped : frame.grouped_blocks) {
    // Grouped blocks are only added at the back, so positions match those of the mark; a block
    // past its end was opened by this handler and is checked from its first statement.
    const std::size_t first = index < mark.grouped.size() ? mark.grouped[index] : 0;
    if (!writable_from(grouped.block.statements, first)) {
      return false;
    }
    ++index;
  }
  return writable_from(frame.output, mark.output) &&
         log_block_writable_from(frame.access_log_block, mark.access_log) &&
         log_block_writable_from(frame.error_log_block, mark.error_log) &&
         log_block_writable_from(frame.otlp_block, mark.otlp);
}

void truncate(std::vector<Statement>& statements, std::size_t size) {
  statements.erase(statements.begin() + static_cast<std::ptrdiff_t>(size), statements.end());
}

// A log block that the handler itself created stays behind empty, which does no harm: without a
// provider it is not assembled.
void truncate(vessunconf::OptionalBlock& block, std::size_t size) {
  if (block) {
    truncate(block->statements, size);
  }
}

// Everything the handler added goes, grouped blocks it opened included: the
// node's output would be incomplete without the part that cannot be written.
void drop_since(Frame& frame, const OutputMark& mark) {
  truncate(frame.output, mark.output);
  // New blocks go first, so that the loop below finds a marked size for every block left. With two
  // marked and three present, the third is removed and the first two are cut back.
  while (frame.grouped_blocks.size() > mark.grouped.size()) {
    frame.grouped_blocks.pop_back();
  }
  std::size_t index = 0;
  for (GroupedBlock& grouped : frame.grouped_blocks) {
    truncate(grouped.block.statements, mark.grouped[index++]);
  }
  truncate(frame.access_log_block, mark.access_log);
  truncate(frame.error_log_block, mark.error_log);
  truncate(frame.otlp_block, mark.otlp);
}

}  // namespace

TranslationError snippet_cycle_error(std::string_view name) {
  return TranslationError{"snippet cycle detected: " + std::string(name)};
}

TranslationError nesting_too_deep_error() { return TranslationError{"nesting too deep"}; }

TranslationError node_budget_error() {
  return TranslationError{"configuration too large after expanding snippets"};
}

const std::vector<kdl::Node>* find_snippet(const Session& session, const std::string& name) {
  return session.snippet_history == nullptr
             ? nullptr
             : session.snippet_history->find(name, session.snippet_version);
}

Translation<common::Ok> charge_nodes(Session& session, std::size_t count) {
  // Compared before subtracting, as the unsigned budget would wrap round to a huge number. With 5
  // left, a charge of 3 leaves 2; a further charge of 4 fails and sets the budget to 0, so later
  // charges of one or more fail too.
  if (count > session.node_budget) {
    session.node_budget = 0;
    session.budget_exceeded = true;
    return node_budget_error();
  }
  session.node_budget -= count;
  return common::Ok{};
}

SpliceQueue::SpliceQueue(const std::vector<kdl::Node>& nodes) {
  for (const kdl::Node& node : nodes) {
    items_.push_back(Item{&node, kNoChain});
  }
}

const kdl::Node& SpliceQueue::pop() {
  // The item is copied because pop_front() destroys the original. The queue must not be empty.
  const Item item = items_.front();
  items_.pop_front();
  current_ = item.chain;
  return *item.node;
}

Translation<common::Ok> SpliceQueue::splice(Session& session, const std::string& name) {
  // Only the snippets that the current node came through are searched, so using one snippet twice
  // side by side is allowed. If a uses b and b uses a, the chain at the second use of a is b, then
  // a, and the cycle is reported.
  for (std::size_t link = current_; link != kNoChain; link = links_[link].parent) {
    if (links_[link].snippet == name) {
      return snippet_cycle_error(name);
    }
  }
  const std::vector<kdl::Node>* found = find_snippet(session, name);
  if (found == nullptr) {
    return TranslationError{"snippet not found: " + name};
  }
  auto charged = charge_nodes(session, found->size());
  if (!charged.ok()) {
    return charged;
  }
  // Links are never removed, and they refer to each other by index, which stays right when the
  // vector grows.
  links_.push_back(ChainLink{name, current_});
  const std::size_t chain = links_.size() - 1;
  const std::vector<kdl::Node>& nodes = *found;
  // Pushed to the front in reverse to keep their order: x and y ahead of a waiting z go in as y,
  // then x, giving x, y, z.
  for (auto node = nodes.rbegin(); node != nodes.rend(); ++node) {
    items_.push_front(Item{&*node, chain});
  }
  return common::Ok{};
}

Block& Frame::grouped_block(std::string_view name) {
  // Set even when the block already exists, since the caller may then read or change what earlier
  // nodes left there.
  reached_shared = true;
  for (GroupedBlock& grouped : grouped_blocks) {
    if (grouped.name == name) {
      return grouped.block;
    }
  }
  grouped_blocks.push_back(GroupedBlock{std::string(name), Block{}});
  return grouped_blocks.back().block;
}

Translation<Block> Frame::translate_children(const std::vector<kdl::Node>& nodes) {
  return translate_block(nodes, session);
}

std::vector<Statement> assemble(Frame frame) {
  std::vector<Statement> statements = std::move(frame.output);
  // Room for exactly what comes: the output list was sized for the nodes,
  // and room for log blocks that are not there had nearly every nested
  // block's statements moved once more.
  std::size_t added = frame.grouped_blocks.size();
  for (const vessunconf::OptionalBlock* log :
       {&frame.access_log_block, &frame.error_log_block, &frame.otlp_block}) {
    added += *log && has_provider(**log) ? 1 : 0;
  }
  statements.reserve(statements.size() + added);
  // Unlike the log blocks, a grouped block is written even when it is empty.
  for (GroupedBlock& grouped : frame.grouped_blocks) {
    append_block_directive(statements, grouped.name, grouped.block);
  }
  append_log_block(statements, frame.access_log_block);
  append_log_block(statements, frame.error_log_block);
  append_log_block(statements, frame.otlp_block);
  return statements;
}

namespace {

// One node of a block: its handler, then what it added dropped again when
// part of it cannot be written.
Translation<common::Ok> translate_node(const kdl::Node& node, Frame& frame, OutputMark& mark,
                                       LastHandler& last) {
  // The kept entry points into the constant table and stays valid between runs. After an unknown
  // name it is null, which forces a new lookup.
  if (last.entry == nullptr || node.name != last.entry->name) {
    last.entry = find_entry(node.name);
  }
  Handler handler = last.entry == nullptr ? nullptr : last.entry->handler;
  if (!handler) {
    report_unsupported(frame.messages(), node.name);
    return common::Ok{};
  }
  mark_output(frame, mark);
  auto handled = handler(node, frame);
  if (!handled.ok()) {
    return handled;
  }
  if (!writable_since(frame, mark)) {
    // Only statements are taken back; messages the handler has already added remain.
    drop_since(frame, mark);
    report_unwritable_value(node.name, frame.messages());
  }
  return common::Ok{};
}

}  // namespace

Translation<Block> translate_block(const std::vector<kdl::Node>& nodes, Session& session) {
  BlockInRuns block(session);
  auto added = block.add(nodes);
  if (!added.ok()) {
    return std::move(added).error();
  }
  Block translated;
  translated.statements = block.finish();
  return translated;
}

// The nesting level is counted for as long as this object lives, not just during add().
BlockInRuns::BlockInRuns(Session& session) : depth_(session), frame_(session) {}

Translation<common::Ok> BlockInRuns::add(const std::vector<kdl::Node>& run) {
  return add_nodes(run, nullptr);
}

Translation<common::Ok> BlockInRuns::add_consuming(std::vector<kdl::Node>& run) {
  return add_nodes(run, &run);
}

Translation<common::Ok> BlockInRuns::add_nodes(const std::vector<kdl::Node>& run,
                                               std::vector<kdl::Node>* consume) {
  // Tested here because the constructor has no way to return an error. Level 1000 still passes and
  // 1001 does not.
  if (depth_.too_deep()) {
    return nesting_too_deep_error();
  }
  // The whole run is paid for before its first node is translated; children are charged by the
  // nested blocks that translate them.
  auto charged = charge_nodes(frame_.session, run.size());
  if (!charged.ok()) {
    return charged;
  }
  // Most nodes give one statement: statements, which are large, are then
  // not moved while the run is translated.
  frame_.output.reserve(frame_.output.size() + run.size());
  OutputMark mark{.grouped = grouped_sizes_};
  for (std::size_t i = 0; i < run.size(); ++i) {
    auto translated = translate_node(run[i], frame_, mark, last_handler_);
    if (!translated.ok()) {
      return translated;
    }
    // run and consume are the same vector, so a node may be emptied only after its handler has
    // returned. Replacing it keeps the vector's size, on which the loop relies.
    if (consume != nullptr) {
      (*consume)[i] = kdl::Node{};
    }
  }
  return common::Ok{};
}

// The exchange leaves a list that is certainly empty, ready for the next run. Taking output
// between runs upsets no mark, as marks are made afresh for each node.
std::vector<Statement> BlockInRuns::take_output() { return std::exchange(frame_.output, {}); }

std::vector<Statement> BlockInRuns::finish() { return assemble(std::move(frame_)); }

}  // namespace kdl2vessun
