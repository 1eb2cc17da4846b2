#include "LockOrder/LockOrder.h"

#include <execinfo.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/ThreadId.h"

namespace lockorder {

namespace {

// Threads are told apart by a number of their own, never reused: a new
// thread that gets the id of one that ended must not inherit its holds.
std::atomic<uint64_t> g_threadSerials{0};
thread_local uint64_t t_threadSerial = 0;

uint64_t ThisThread() {
  if (t_threadSerial == 0) {
    t_threadSerial = ++g_threadSerials;
  }
  return t_threadSerial;
}

const char* ModeText(TMode mode) {
  return mode == TMode::kShared ? "shared" : "exclusive";
}

// A thread that wants a lock in one mode waits for a holder in the other
// only when one of the two is exclusive: the locks are not fair, so a
// shared taker passes a shared holder even while an exclusive one waits.
bool Conflict(TMode wanted, TMode held) {
  return wanted == TMode::kExclusive || held == TMode::kExclusive;
}

std::string ThreadText() {
  char name[16] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) {
    name[0] = '\0';
  }
  return "thread " + std::to_string(platform::CurrentThreadId()) + " \"" + name + "\"";
}

struct TNode;

// A lock held beside an edge's: by its node's serial, in the weakest mode
// it was held in every time the edge was seen.
struct TGuard {
  uint64_t serial;
  TMode mode;
};

// An order seen: `to` waited for (in mode wanted) while `from` was held (in
// mode held), with the thread that did it first and what it held then, and
// the locks that every thread held whenever it took this order (its
// guards): two orders whose threads both held one lock, one of them
// exclusively, never run at the same moment, so a cycle through both can
// not deadlock.
struct TEdge {
  TNode* from;
  TNode* to;
  TMode held;
  TMode wanted;
  std::string thread;
  std::string holding;
  std::vector<TGuard> guards;
  // Where the order was first taken, for the report.
  std::vector<void*> stack;
};

std::vector<void*> StackHere() {
  void* frames[32];
  const int count = backtrace(frames, 32);
  return std::vector<void*>(frames, frames + (count > 0 ? count : 0));
}

std::string StackText(const std::vector<void*>& stack) {
  std::string text;
  char** symbols = backtrace_symbols(stack.data(), static_cast<int>(stack.size()));
  if (symbols == nullptr) {
    return text;
  }
  // The frames of the check itself are left out.
  for (size_t i = 3; i < stack.size(); ++i) {
    text += std::string("       ") + symbols[i] + "\n";
  }
  std::free(symbols);
  return text;
}

struct TNode {
  uint64_t serial;
  std::string name;
  std::unordered_set<TEdge*> out;
  std::unordered_set<TEdge*> in;
  // Acquisitions held now, by every thread.
  uint32_t holds = 0;
  // Closed while held: closed once those holds are let go.
  bool closing = false;
  bool closed = false;
  // The thread that closed it: the object's owner, whose teardown may hold
  // it in any mode.
  uint64_t owner = 0;
};

struct TEdgeKey {
  uint64_t from;
  uint64_t to;
  TMode held;
  TMode wanted;
  bool operator==(const TEdgeKey&) const = default;
};

struct TEdgeKeyHash {
  size_t operator()(const TEdgeKey& key) const {
    return std::hash<uint64_t>()(key.from * 0x9E3779B97F4A7C15ull ^ key.to) ^
           (static_cast<size_t>(key.held) << 1) ^ static_cast<size_t>(key.wanted);
  }
};

// One acquisition of a thread; the node is the one the lock had then (a
// lock destroyed meanwhile leaves an entry that names no node).
struct THeld {
  const void* lock;
  uint64_t serial;
  TMode mode;
};

// A step of a search for a cycle: a node, and the mode the path wants it in
// (searching forward) or holds it in (searching backward).
struct TStep {
  TNode* node;
  TMode mode;
  bool operator==(const TStep&) const = default;
};

struct TStepHash {
  size_t operator()(const TStep& step) const {
    return std::hash<const void*>()(step.node) ^ static_cast<size_t>(step.mode);
  }
};

}  // namespace

struct CLockOrderGraph::TState {
  PFN_REPORT report;
  void* context;
  std::mutex lock;
  uint64_t nextSerial = 0;
  std::unordered_map<const void*, std::unique_ptr<TNode>> nodes;
  std::unordered_map<TEdgeKey, std::unique_ptr<TEdge>, TEdgeKeyHash> edges;
  std::unordered_map<uint64_t, std::vector<THeld>> threads;

  // The node of a lock the graph has seen, or null.
  TNode* Known(const void* lockAddress) const {
    const auto found = nodes.find(lockAddress);
    return found != nodes.end() ? found->second.get() : nullptr;
  }

  TNode* NodeOf(const void* lockAddress, const char* name) {
    std::unique_ptr<TNode>& node = nodes[lockAddress];
    if (!node) {
      node = std::make_unique<TNode>();
      node->serial = ++nextSerial;
      node->name = NameOf(lockAddress, name);
    }
    return node.get();
  }

  // The name with the lock's address, unless it shows that already (the
  // debug name of an object lock).
  static std::string NameOf(const void* lockAddress, const char* name) {
    char address[40];
    std::snprintf(address, sizeof address, "%p", lockAddress);
    const std::string text = name != nullptr ? name : "?";
    return text.find(address) != std::string::npos ? text : text + " [" + address + "]";
  }

  // The node of a held entry, null when its lock went since.
  TNode* NodeOf(const THeld& held) {
    const auto found = nodes.find(held.lock);
    return found != nodes.end() && found->second->serial == held.serial ? found->second.get() : nullptr;
  }

  // One acquisition of the node less; a closing node with none left is
  // closed.
  void LetGo(const THeld& held) {
    TNode* const node = NodeOf(held);
    if (node == nullptr) {
      return;
    }
    --node->holds;
    if (node->closing && node->holds == 0) {
      node->closing = false;
      node->closed = true;
    }
  }

  std::string Holding(const std::vector<THeld>& held) {
    std::string text;
    for (const THeld& each : held) {
      const TNode* node = NodeOf(each);
      if (node == nullptr) {
        continue;
      }
      text += text.empty() ? "" : ", ";
      text += node->name + " " + ModeText(each.mode);
    }
    return text.empty() ? "nothing" : text;
  }

  // The edges of a cycle closed by the new edge, the new one first; empty
  // when there is none in which every lock is wanted in a mode that
  // conflicts with the mode it is held in.
  std::vector<const TEdge*> FindCycle(const TEdge& closing) {
    TNode* const start = closing.to;
    TNode* const end = closing.from;
    if (start->out.empty() || end->in.empty()) {
      return {};
    }
    // From the end with fewer edges: most new edges lead from or to a lock
    // that was made a moment ago.
    const bool forward = start->out.size() <= end->in.size();
    const TStep first = forward ? TStep{start, closing.wanted} : TStep{end, closing.held};
    std::unordered_map<TStep, std::pair<TStep, const TEdge*>, TStepHash> reached;
    reached.emplace(first, std::make_pair(first, nullptr));
    std::deque<TStep> queue{first};
    while (!queue.empty()) {
      const TStep step = queue.front();
      queue.pop_front();
      for (const TEdge* edge : forward ? step.node->out : step.node->in) {
        // Forward: the path wants step.node in step.mode, the edge leaves it
        // held in edge->held. Backward: the edge wants it in edge->wanted,
        // the path leaves it held in step.mode.
        if (forward ? !Conflict(step.mode, edge->held) : !Conflict(edge->wanted, step.mode)) {
          continue;
        }
        TNode* const next = forward ? edge->to : edge->from;
        const TMode mode = forward ? edge->wanted : edge->held;
        if (next == (forward ? end : start)) {
          if (forward ? !Conflict(mode, closing.held) : !Conflict(closing.wanted, mode)) {
            continue;
          }
          std::vector<const TEdge*> path{edge};
          for (TStep at = step; !(at == first);) {
            const auto& [before, via] = reached.at(at);
            path.push_back(via);
            at = before;
          }
          std::vector<const TEdge*> cycle{&closing};
          if (forward) {
            cycle.insert(cycle.end(), path.rbegin(), path.rend());
          } else {
            cycle.insert(cycle.end(), path.begin(), path.end());
          }
          if (Guarded(cycle)) {
            continue;  // its orders never run at one moment: look on
          }
          return cycle;
        }
        // Wanted (or held) exclusively conflicts with more than shared: a
        // node reached that way needs no second look in the other mode.
        const TStep reachedStep{next, mode};
        if (reached.count(reachedStep) != 0 || reached.count(TStep{next, TMode::kExclusive}) != 0) {
          continue;
        }
        reached.emplace(reachedStep, std::make_pair(step, edge));
        queue.push_back(reachedStep);
      }
    }
    return {};
  }

  // Whether two orders of the cycle exclude each other: a lock that both
  // threads held, one of them exclusively (the workspace lock an unload
  // holds exclusively and a callback shared).
  static bool Guarded(const std::vector<const TEdge*>& cycle) {
    for (size_t i = 0; i < cycle.size(); ++i) {
      for (size_t j = i + 1; j < cycle.size(); ++j) {
        for (const TGuard& first : cycle[i]->guards) {
          for (const TGuard& second : cycle[j]->guards) {
            if (first.serial == second.serial && Conflict(first.mode, second.mode)) {
              return true;
            }
          }
        }
      }
    }
    return false;
  }

  // The guards of an order taken now: what the thread holds beside `from`.
  std::vector<TGuard> GuardsOf(const std::vector<THeld>& held, const TNode* from) {
    std::vector<TGuard> guards;
    for (const THeld& each : held) {
      const TNode* node = NodeOf(each);
      if (node == nullptr || node == from) {
        continue;
      }
      bool known = false;
      for (TGuard& guard : guards) {
        if (guard.serial == node->serial) {
          known = true;
          guard.mode = each.mode == TMode::kExclusive ? TMode::kExclusive : guard.mode;
        }
      }
      if (!known) {
        guards.push_back(TGuard{node->serial, each.mode});
      }
    }
    return guards;
  }

  // An order seen again: its guards are what both times held, in the
  // weaker mode. True when they shrank.
  static bool Narrow(TEdge& edge, const std::vector<TGuard>& now) {
    bool narrowed = false;
    std::vector<TGuard> kept;
    for (const TGuard& guard : edge.guards) {
      const TGuard* again = nullptr;
      for (const TGuard& each : now) {
        if (each.serial == guard.serial) {
          again = &each;
        }
      }
      if (again == nullptr) {
        narrowed = true;
        continue;
      }
      const TMode mode = again->mode == TMode::kShared ? TMode::kShared : guard.mode;
      narrowed = narrowed || mode != guard.mode;
      kept.push_back(TGuard{guard.serial, mode});
    }
    edge.guards.swap(kept);
    return narrowed;
  }

  TReport DescribeCycle(const std::vector<const TEdge*>& cycle) {
    const TEdge& closing = *cycle.front();
    TReport report{closing.from->name, closing.to->name, {}};
    report.text = "lock order: " + closing.thread + " waits for " + closing.to->name + " (" +
                  ModeText(closing.wanted) + ") while it holds " + closing.from->name + " (" +
                  ModeText(closing.held) + "), which closes a cycle of waits that can deadlock:\n";
    uint32_t number = 0;
    for (const TEdge* edge : cycle) {
      report.text += "  " + std::to_string(++number) + ". " + edge->from->name + " held " +
                     ModeText(edge->held) + ", then " + edge->to->name + " wanted " + ModeText(edge->wanted) +
                     ": by " + edge->thread + ", which held " + edge->holding + ", at\n" + StackText(edge->stack);
    }
    return report;
  }
};

CLockOrderGraph::CLockOrderGraph(PFN_REPORT report, void* context) : m_state(std::make_unique<TState>()) {
  m_state->report = report;
  m_state->context = context;
}

CLockOrderGraph::~CLockOrderGraph() = default;

void CLockOrderGraph::Wait(const void* lock, const char* name, TMode mode, uint32_t flags) {
  TState& state = *m_state;
  TReport report;
  bool reported = false;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    TNode* const node = state.NodeOf(lock, name);
    const auto thread = state.threads.find(ThisThread());
    if (thread == state.threads.end()) {
      return;  // holds nothing: no order
    }
    const std::vector<THeld>& held = thread->second;
    bool own = false;
    bool ownExclusive = false;
    for (const THeld& each : held) {
      if (each.lock == lock && each.serial == node->serial) {
        own = true;
        ownExclusive = ownExclusive || each.mode == TMode::kExclusive;
      }
    }
    // The object's owner ends its teardown under the closed lock (the
    // thread that closed it, or one that takes it exclusively); any other
    // holder is a passer.
    const TNode* closedHeld = nullptr;
    for (const THeld& each : held) {
      const TNode* const holding = state.NodeOf(each);
      if (holding != nullptr && holding != node && holding->closed && each.mode == TMode::kShared &&
          holding->owner != ThisThread()) {
        closedHeld = holding;
      }
    }
    if (closedHeld != nullptr) {
      // A wait for the closed lock waits for passers only: this one waits.
      report = TReport{closedHeld->name, node->name,
                       "lock order: " + ThreadText() + " waits for " + node->name + " (" + ModeText(mode) +
                           ") while it holds " + closedHeld->name +
                           ", which is closed (its object is out of use): whoever waits for the passers of a "
                           "closed lock waits for this thread; it holds " +
                           state.Holding(held) + ", at\n" + StackText(StackHere())};
      reported = true;
    } else if (own && (flags & kOthersOnly) == 0) {
      // A recursive lock, or a shared hold joined by its own thread, is
      // had at once: no order, and no wait.
      if ((flags & kRecursive) != 0 || (mode == TMode::kShared && !ownExclusive)) {
        return;
      }
      report = TReport{node->name, node->name,
                       "lock order: " + ThreadText() + " waits for " + node->name + " (" + ModeText(mode) +
                           "), which it holds itself (" +
                           ModeText(ownExclusive ? TMode::kExclusive : TMode::kShared) + "); it holds " +
                           state.Holding(held) + "\n"};
      reported = true;
    } else if (!node->closed) {
      std::string thread;
      std::string holding;
      for (const THeld& each : held) {
        TNode* const from = state.NodeOf(each);
        if (from == nullptr || from == node) {
          continue;
        }
        std::unique_ptr<TEdge>& edge = state.edges[TEdgeKey{from->serial, node->serial, each.mode, mode}];
        if (edge) {
          // Seen before: only guards that held then and hold now still
          // keep its cycles apart.
          if (!state.Narrow(*edge, state.GuardsOf(held, from)) || reported) {
            continue;
          }
          const std::vector<const TEdge*> cycle = state.FindCycle(*edge);
          if (!cycle.empty()) {
            report = state.DescribeCycle(cycle);
            reported = true;
          }
          continue;
        }
        if (thread.empty()) {
          thread = ThreadText();
          holding = state.Holding(held);
        }
        edge.reset(new TEdge{from, node, each.mode, mode, thread, holding, state.GuardsOf(held, from), StackHere()});
        from->out.insert(edge.get());
        node->in.insert(edge.get());
        if (!reported) {
          const std::vector<const TEdge*> cycle = state.FindCycle(*edge);
          if (!cycle.empty()) {
            report = state.DescribeCycle(cycle);
            reported = true;
          }
        }
      }
    }
  }
  if (reported) {
    state.report(report, state.context);
  }
}

void CLockOrderGraph::Acquired(const void* lock, const char* name, TMode mode) {
  TState& state = *m_state;
  std::lock_guard<std::mutex> guard(state.lock);
  TNode* const node = state.NodeOf(lock, name);
  ++node->holds;
  state.threads[ThisThread()].push_back(THeld{lock, node->serial, mode});
}

void CLockOrderGraph::Released(const void* lock) {
  TState& state = *m_state;
  std::lock_guard<std::mutex> guard(state.lock);
  const auto thread = state.threads.find(ThisThread());
  if (thread == state.threads.end()) {
    return;
  }
  std::vector<THeld>& held = thread->second;
  for (auto each = held.rbegin(); each != held.rend(); ++each) {
    if (each->lock == lock) {
      state.LetGo(*each);
      held.erase(std::next(each).base());
      break;
    }
  }
  if (held.empty()) {
    state.threads.erase(thread);
  }
}

void CLockOrderGraph::Forget(const void* lock) {
  TState& state = *m_state;
  std::lock_guard<std::mutex> guard(state.lock);
  const auto found = state.nodes.find(lock);
  if (found == state.nodes.end()) {
    return;
  }
  TNode* const node = found->second.get();
  auto erase = [&](TEdge* edge) {
    state.edges.erase(TEdgeKey{edge->from->serial, edge->to->serial, edge->held, edge->wanted});
  };
  // No edge leads from a node to itself.
  for (TEdge* edge : node->out) {
    edge->to->in.erase(edge);
    erase(edge);
  }
  for (TEdge* edge : node->in) {
    edge->from->out.erase(edge);
    erase(edge);
  }
  state.nodes.erase(found);
}

void CLockOrderGraph::Name(const void* lock, const char* name) {
  if (name == nullptr) {
    return;
  }
  TState& state = *m_state;
  std::lock_guard<std::mutex> guard(state.lock);
  TNode* const node = state.NodeOf(lock, name);
  if (node->name.compare(0, std::strlen(name), name) != 0) {
    node->name = TState::NameOf(lock, name);
  }
}

void CLockOrderGraph::Retext(const void* lock, const char* from, const char* to) {
  if (from == nullptr || to == nullptr || *from == '\0') {
    return;
  }
  TState& state = *m_state;
  std::lock_guard<std::mutex> guard(state.lock);
  TNode* const node = state.Known(lock);
  if (node == nullptr) {
    return;
  }
  std::string& name = node->name;
  const size_t at = name.find(from);
  if (at != std::string::npos) {
    name.replace(at, std::strlen(from), to);
  }
}

void CLockOrderGraph::Close(const void* lock) {
  TState& state = *m_state;
  std::lock_guard<std::mutex> guard(state.lock);
  TNode* const node = state.Known(lock);
  if (node == nullptr) {
    return;
  }
  // Closed again: the teardown moved on to this thread (a deletion that
  // closed it on the caller's thread ends on a completion thread).
  if (!node->closed) {
    node->closing = node->holds != 0;
    node->closed = node->holds == 0;
  }
  node->owner = ThisThread();
}

void CLockOrderGraph::Reopen(const void* lock) {
  TState& state = *m_state;
  std::lock_guard<std::mutex> guard(state.lock);
  if (TNode* const node = state.Known(lock)) {
    node->closing = false;
    node->closed = false;
  }
}

void CLockOrderGraph::ThreadEnds() {
  TState& state = *m_state;
  std::lock_guard<std::mutex> guard(state.lock);
  const auto thread = state.threads.find(ThisThread());
  if (thread == state.threads.end()) {
    return;
  }
  for (const THeld& each : thread->second) {
    state.LetGo(each);
  }
  state.threads.erase(thread);
}

const char* NamedLock(const std::string& text) {
  // Never destroyed: locks are taken also while the process exits.
  static std::mutex* const lock = new std::mutex();
  static std::unordered_set<std::string>* const texts = new std::unordered_set<std::string>();
  std::lock_guard<std::mutex> guard(*lock);
  return texts->insert(text).first->c_str();
}

#if GDI_CHECK_LOCK_ORDER

namespace {

void ReportAndAbort(const TReport& report, void*) {
  std::fputs(report.text.c_str(), stderr);
  std::fflush(stderr);
  std::abort();
}

// Never destroyed: threads take and let go of locks also while the
// process exits.
CLockOrderGraph& ProcessGraph() {
  static CLockOrderGraph* const graph = new CLockOrderGraph(&ReportAndAbort, nullptr);
  return *graph;
}

// A thread that took a lock lets go of what it still holds when it ends.
struct TThreadEnd {
  bool took = false;
  ~TThreadEnd() {
    if (took) {
      ProcessGraph().ThreadEnds();
    }
  }
};
thread_local TThreadEnd t_threadEnd;

}  // namespace

void Wait(const void* lock, const char* name, TMode mode, uint32_t flags) {
  ProcessGraph().Wait(lock, name, mode, flags);
}

void Acquired(const void* lock, const char* name, TMode mode) {
  t_threadEnd.took = true;
  ProcessGraph().Acquired(lock, name, mode);
}

void Released(const void* lock) {
  ProcessGraph().Released(lock);
}

void Forget(const void* lock) {
  ProcessGraph().Forget(lock);
}

void Name(const void* lock, const char* name) {
  ProcessGraph().Name(lock, name);
}

void Retext(const void* lock, const char* from, const char* to) {
  ProcessGraph().Retext(lock, from, to);
}

void Close(const void* lock) {
  ProcessGraph().Close(lock);
}

void Reopen(const void* lock) {
  ProcessGraph().Reopen(lock);
}

#endif

}  // namespace lockorder
