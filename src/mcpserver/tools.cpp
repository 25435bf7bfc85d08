// The table of every tool the server lists, in registration order, with the
// builder of each; a tool whose body is not in this build still lists and
// answers that it is not available yet.
#include "mcpserver/tools.h"

#include "mcpserver/plain_error.h"
#include "mcpserver/record_tools.h"
#include "mcpserver/schema.h"
#include "mcpserver/tool_binding.h"

namespace tandrel::mcpserver {

namespace {

// The values are positional and must follow the order in which Annotations declares its members.
// The nullopt fills the optional one, which toolsList tests before it writes destructiveHint, so a
// row with kRead is listed without that member at all. Every list_ and get_ row uses this set, and
// so do find_screens and record_inspect. A new tool belongs here only if it changes nothing, since
// a client may rely on the hints when it decides whether to ask its user first.
constexpr Annotations kRead{std::nullopt, false, false, true};
// The leading false isn't the same as the nullopt in kRead: the optional is set, so toolsList
// writes destructiveHint as false instead of leaving it out. This is the set for rows that create,
// add to or update something, the claim and review steps, and the recording tools other than
// record_inspect. It differs from kArrange in the second value alone. That suits a row such as
// reply_to_comment, where sending the same call twice is described as adding to a thread and so
// isn't the same as sending it once.
constexpr Annotations kChange{false, false, false, false};
// Used by resolve_comment alone, whose description says that it refuses every call. It equals
// kRead except for the second value: a call that always refuses leaves things the same however
// often it is repeated, and it changes nothing, so the last value stays as in kRead. If that tool
// ever came to change a comment, this set would no longer describe it and the row would need
// another one.
constexpr Annotations kResolve{std::nullopt, true, false, true};
// Used by arrange_board alone. It is kChange with the second value turned to true, which fits the
// promise in the row's description that the same items give the same places: a second identical
// call lands everything where the first one put it. The last value stays false because items do
// move. A change to the layout that made the result depend on where items stood before would break
// both the description and this value.
constexpr Annotations kArrange{false, true, false, false};
// The one set whose first value is true, so toolsList writes destructiveHint as true for its two
// rows, remove_board_items and remove_epic_screen. Both take something away that the caller had
// added earlier, and neither description offers a way to bring it back. A new tool that deletes
// belongs here and not under kChange, where the listing would tell the client that the call
// destroys nothing.
constexpr Annotations kRemove{true, false, false, false};

// Ties what the client reads about a tool to the function that builds it. The rows of kTools are
// plain aggregates filled by position, and their order carries meaning twice: it is the order in
// which RegisteredTools returns the tools, and the recording tools must stay together at the very
// end, because kRecordingTools cuts them off by count and not by name. A new tool of another kind
// therefore goes somewhere above record_start.
struct entry {
  // Holds the name, title, description and annotations, in that order. The name is matched exactly
  // by toolsCall, so renaming a row breaks clients that use the old name, and other descriptions
  // mention tools by name and need the same edit. The descriptions are raw strings that end at the
  // first closing parenthesis followed directly by a quote. Text such as (platform="web") is fine,
  // as there the quote comes before the parenthesis. Quotes and backslashes need no escaping here,
  // since toolsList escapes the text when it writes it.
  ToolRow row;
  // Called with the server and the row beside it. All factories share one signature, so the
  // compiler accepts a row paired with the wrong one: get_epic next to getPlanTool would build,
  // list under its own name and answer with the plan. Check the pair by eye when adding or moving
  // a row. A factory that goes through bindTool takes its schemas from the handler's input and
  // output records, so the row's description has to be kept in step with those records by hand.
  ToolFactory make;
};

// clang-format off
const entry kTools[] = {
    {{"list_boards", "List boards",
      R"(List the project's boards, oldest first: pages a person or an agent lays out by hand with screens, notes, arrows and sections. Each has an id, how many items it holds, whether a person or an agent made it and whether you did.)",
      kRead},
     listBoardsTool},
    {{"get_board", "Get a board",
      R"(Get a board's items in the order they were added: each screen with its frame_id and screen_id, note, arrow with its two ends and label, and section with its members, with where it is, who put it there and, under fromApp, its words. A person's layout is theirs to change: you can move, arrange and remove only what you added.)",
      kRead},
     getBoardTool},
    {{"create_board", "Create a board",
      R"(Make an empty board, named in one line, to lay out what you found for the person to review. It shows in the person's sidebar as yours. You can't delete it: only a person deletes a board.)",
      kChange},
     createBoardTool},
    {{"add_board_items", "Add items to a board",
      R"(Add up to 50 items to a board, in order: a screen by frame_id or screen_id (the same screen is added once), a note with text (its first line is its title), an arrow from one item to another with an optional label, or a section with a title round some items. An arrow's ends and a section's members are item ids or the ref of an item earlier in the same call. Leave x and y out to put an item after the last one; an x and y that would lay it on another item are refused, with where that item is. Returns an id for each, and where it went.)",
      kChange},
     addBoardItemsTool},
    {{"arrange_board", "Arrange a board",
      R"(Lay out items you added as a row, a grid or a flow, starting where their top left is. A flow puts each section's items in a block of their own, an item a column after the last one with an arrow into it, a note whose one arrow points at a screen under that screen, and what no arrow touches in a row under the rest: so add the arrows and sections first, then arrange. Without item_ids it arranges every screen and note you added; with them, in that order. The same items give the same places. You can't move what a person or another agent put there.)",
      kArrange},
     arrangeBoardTool},
    {{"remove_board_items", "Remove items from a board",
      R"(Take items you added off a board, with the arrows on them. It refuses an item another author put there, or one a person has drawn an arrow on: only a person removes those, and only a person deletes a board.)",
      kRemove},
     removeBoardItemsTool},
    {{"get_plan", "Get the plan",
      R"(Read what the person plans for this app: the aspiration, the areas in the order of the user's path, each with its objective, and each area's epics with the column they stand in (now, next, later, launched), how far they are and which are yours. Also how many signals wait in the person's Inbox.)",
      kRead},
     getPlanTool},
    {{"get_epic", "Get an epic",
      R"(Read one epic as its page has it: why it is worth doing, its appetite, what it leaves out, its area's objective, the screens it plans in the order of the path with what is to be on each and how far each is, the evidence the person left in its brief, and its comments' ids for get_comment. Read it before working a comment of the epic.)",
      kRead},
     getEpicTool},
    {{"create_epic", "Create an epic",
      R"(Name an epic of your own on the plan: something to build that the person can see, place and take over. It may say its area (one the plan has; only a person adds an area), its horizon (now, next or later), why, its appetite and what it leaves out. It is made under your name, and only you and a person change it.)",
      kChange},
     createEpicTool},
    {{"update_epic", "Update your epic",
      R"(Change an epic you created: its name, area, horizon, why, appetite or what it leaves out. What you leave out stays as it is. An epic another author made is refused: put what you found to the person with add_signal.)",
      kChange},
     updateEpicTool},
    {{"add_epic_screen", "Plan a screen",
      R"(Add a screen to the path an epic of yours plans, after the ones there are: a new screen by its name and what is on it, a captured screen that changes (screen_id, and what changes), or a captured screen that stays as it is. Returns the epic's screens in order.)",
      kChange},
     addEpicScreenTool},
    {{"update_epic_screen", "Update a planned screen",
      R"(Change a screen an epic of yours plans: its name, what changes, what is on it, where it is reached from or its states. A line you leave out stays as it is.)",
      kChange},
     updateEpicScreenTool},
    {{"remove_epic_screen", "Remove a planned screen",
      R"(Take a screen off the path an epic of yours plans. The captured screen it named is untouched.)",
      kRemove},
     removeEpicScreenTool},
    {{"add_signal", "Add a signal to the Inbox",
      R"(Tell the person something you found while working that is not yours to fix now, or pass on what somebody said, word for word: it waits in the plan's Inbox with where it is from and the screen it is about, until the person files it in an epic as evidence or dismisses it. You can't file it yourself.)",
      kChange},
     addSignalTool},
    {{"get_blueprint", "Get the project's blueprint",
      R"(Return the blueprint attached to this project: its id, version, active stacks and optional modules, verified local blueprint directory, commit guidelines, AGENTS.md layout, skills, packages, verification gates and post-task passes. Returns attached: false when no blueprint is attached.)",
      kRead},
     getBlueprintTool},
    {{"get_app_map", "Get the app's behavioral map",
      R"(High-level overview of the captured app in one call: totals for runs, journeys, screens, steps, canonical operations and unreached routes; platforms, proof levels and data sources; and domain areas (constellations) with their top screens, top operations and links between areas. Start here to orient yourself before diving into list_operations, list_screens or get_operation.)",
      kRead},
     getAppMapTool},
    {{"list_screens", "List captured screens",
      R"(List the captured screens with their screenId, bestFrameId, screenshot path, surface, identity method, frame and journey counts, incoming and outgoing operation counts, proof level, platforms and domain sections. Filter with query (matches screen name or nav), section, surface or platform.)",
      kRead},
     listScreensTool},
    {{"list_journeys", "List captured journeys",
      R"(List captured journeys with id, status, walk and step counts, touched screen and operation counts, proof level, platforms, section, name and intent. Filter with section, screen_id or query. Pass an id to get_journey for its step-by-step walk.)",
      kRead},
     listJourneysTool},
    {{"list_operations", "List canonical operations",
      R"(List the distinct behavioral operations observed across captured steps (canonicalized across KMP typed actions, Rails controllers/Avo actions and Next.js routes/GraphQL operations): id, category (action, navigation, form, read, system), step and status counts, screen fan-in/fan-out, top screen transitions, sections, UI slots and labels. Filter with category, screen_id, section or query. Pass an id or key to get_operation for code coverage, partial branches, UI component triggers and server side effects.)",
      kRead},
     listOperationsTool},
    {{"get_operation", "Get an operation's behavior and code",
      R"(Deep behavioral dossier for one canonical operation by id (op_...) or canonical key from list_operations: every screen transition outcome with example steps and frames, UI component triggers and slots resolved directly from screen trees, code execution grouped by tier (handlers, server, state, async, plus UI summary) with domain-specific code ranked ahead of shared plumbing and partial branch lines kept distinct from full hits, and server side effects (endpoints, written tables, SQL, jobs, mailers, redirects) where recorded.)",
      kRead},
     getOperationTool},
    {{"list_hot_code", "List the hottest executed code across steps",
      R"(Which symbols run on the largest share of captured steps across the whole app? Samples steps evenly across the capture using the step index (no full-table scan) and ranks non-accessor symbols by step share and hit lines, surfacing hidden per-step hot paths and reactive over-execution. Narrow by tier, repo, sample_steps (default 200, max 500) or limit.)",
      kRead},
     listHotCodeTool},
    {{"list_dark_files", "List source files with no captured execution",
      R"(Which tracked source files in the repository did not appear in captured code attributions? Compares tracked source files (excluding tests by default) against attributed files and reports unreachedRoutes alongside dark files so you can separate dead code from unwalked features. Narrow by prefix, repo, include_tests, exact (full attribution scan vs fast screen/op-covering sample) or limit.)",
      kRead},
     listDarkFilesTool},
    {{"list_open_comments", "List open comments",
      R"(List the review comments still open on this project, oldest first: id, status, the person's words on one line, the areas of the screen the person marked, as fractions, whether the screen was scrolled, and the files their code anchors point at. By default every status but resolved and dismissed; narrow with status, journey_id, screen_id or frame_id.)",
      kRead},
     listOpenCommentsTool},
    {{"get_comment", "Get a comment",
      R"(Get one comment in full: the person's words and the paths of any photos they attached to them, intent, pin position and any areas the person marked, in pixels on the picture and as fractions, the picture's path (the screenshot, or for a comment made with the screen scrolled that screen as it showed, composed from the capture, with its elements' tree path and the scroll), code anchors (file, lines, symbol, how well each still matches) with how much of the code under the areas they link, the thread and the status history. A long thread keeps the replies of the comment's author before anyone else's, newest first, shortened where needed; the Tandrel app shows it whole.)",
      kRead},
     getCommentTool},
    {{"get_screen", "Get a screen",
      R"(Get a captured frame by frame_id, or a screen's best frame by screen_id: the screenshot's path and size, the UI tree's path, proof level, behavioral incoming/outgoing operations for the screen, and a summary of the step that produced the frame including paginated code that ran (optionally narrowed by code_tier, code_limit and code_offset).)",
      kRead},
     getScreenTool},
    {{"find_screens", "Find the screens that ran code",
      R"(Which screens run this code? Pass file, symbol or both, and for a file optionally lines (12 or 10-20) and repo. Returns the screens whose steps a capture recorded running it, fully-run first: each with its frame id, screenshot path, proof level, journeys, how many steps ran it fully, partly or by a source that can't tell, and a few example steps. Only code a capture saw run counts: unreachedRoutes is how many routes no capture reached, which the answer says nothing about. Accessors are left out. Call it before changing shared code.)",
      kRead},
     findScreensTool},
    {{"list_components", "List the components screens are made of",
      R"(What is this app's UI built from? Lists the components the captured screens show, by kind (button, row, field, checkbox, tab, chip, text, picture, card, bar, sheet): each with how many places in code call it, how many screens show it, how many states it was seen in, whether the project declares it, and whether it is a bare layout call made into a control. Also lists what needs a look: components of one kind that are alike, with the things they all say and how many looks they share, components that have no component of their own, and those one place calls. Call it before you build UI, to use what is there, and after, to see you added no second way to make the same thing. Optionally kind, platform and device.)",
      kRead},
     listComponentsTool},
    {{"get_component", "Get a component",
      R"(One component by kind and name, as list_components gave them: every place in code that calls it with the screens each draws on, the places the code calls it at the captured commit with those no capture drew, the components it is called through, each state it was seen in with its size in points, its fill, ink, outline and corners as measured from the picture, what it says, a frame that shows it with its box in that frame's screenshot, and the canonical operations triggered by interacting with it.)",
      kRead},
     getComponentTool},
    {{"get_scale", "Get the scale screens keep",
      R"(What the captured screens keep to, a measure at a time: gap (points between an element and the one under it), corner (points, or pill), text (points a line of text is high), fill and ink (colours as #rrggbb). Each measure gives the values most places keep with the share that keep each, and the places in code that keep some other value, each with a frame and box to look at. The kept values are the scale the app holds to whether or not its code declares one; the odd places are where it departs from it, which may be meant. Optionally measure, platform, device and limit.)",
      kRead},
     getScaleTool},
    {{"get_screen_components", "Get a screen's components",
      R"(One screen as what it is made of, by frame_id or screen_id: its components in the tree's order, each with the listed element it sits in, its kind, name, call site, level (0 a single thing, 1 a group of such, more a block), how many places and screens use its component, its box in the screenshot, its size, fill, ink and corners as measured, what it says, the operations its elements trigger, and the measures on which it leaves the project's scale. Also the scale itself, to hold the departures against. Pass tree_only: true to inspect the UI tree and triggers before pictures have been read in Tandrel.)",
      kRead},
     getScreenComponentsTool},
    {{"get_journey", "Get a journey",
      R"(Get a journey's steps in order, as walked by its best run or by run_id: each step's action kind, frames before and after, the screen it reached and how much code ran.)",
      kRead},
     getJourneyTool},
    {{"claim_comment", "Claim a comment",
      R"(Mark a comment as being worked on by you before you change code, so no other agent takes it. Refuses a comment already being worked on, waiting for the person's review, resolved or dismissed.)",
      kChange},
     claimCommentTool},
    {{"reply_to_comment", "Reply to a comment",
      R"(Add a reply to a comment's thread, in Markdown, for the person to read: a question, a blocker, or what you found.)",
      kChange},
     replyToCommentTool},
    {{"ask_person", "Ask the person",
      R"(Ask a question only the person can answer when you are stuck on a comment. Adds it to the comment's thread as a reply starting "**Question**" and moves the comment to blocked, which Tandrel shows as waiting on the person. Stop work on it until the person has replied in the thread, then call claim_comment: it takes a blocked comment back to working. Refuses a comment that is resolved or dismissed, one waiting for the person's review (use reply_to_comment) and one another agent is working on.)",
      kChange},
     askPersonTool},
    {{"submit_for_review", "Submit for review",
      R"(Hand a comment to the person for review when your change is done: a summary of what you changed and why, the changed files relative to the repository root, and evidence such as commands you ran and what they showed. Moves the comment to needs_review, which Tandrel shows the person as Completed. The person checks the change and resolves it. Refuses a comment another agent has claimed or submitted; submitting your own again adds to it.)",
      kChange},
     submitForReviewTool},
    {{"resolve_comment", "Resolve a comment",
      R"(Always refuses: only a person resolves a comment, in Tandrel. Call submit_for_review instead.)",
      kResolve},
     resolveCommentTool},
    {{"record_start", "Start a web or iOS recording session",
      R"(Open Tandrel's built-in headless browser recorder pointed at a local app URL (platform="web"), or a native iOS recording session backed by quillon (platform="ios"). Captured screenshots, UI trees and coverage stream live onto the project's Map. Call record_finish when done.)",
      kChange},
     recordStartTool},
    {{"record_journey", "Begin a journey in a recording session",
      R"(Name a user journey (id, name, section, intent, role, seed) inside an active recording session so the steps that follow group together on the Map.)",
      kChange},
     recordJourneyTool},
    {{"record_step", "Perform and record one browser or iOS step",
      R"(Run one action (open, tap, type, select, hover, key, scroll, back, upload, wait, snapshot, set_cookie, clear_cookies; on iOS Quillon sessions: open, tap, reload, wait, snapshot) in the active recording session, wait for the UI to settle, capture screenshot + UI tree + coverage into the Map, and return the screen state and visible interactive elements. Set private: true when typing any password or secret.)",
      kChange},
     recordStepTool},
    {{"record_inspect", "Inspect the current page without recording a step",
      R"(Read-only inspection of the browser's current URL, title, visible interactive elements, console errors and network failures without adding a step to the Map.)",
      kRead},
     recordInspectTool},
    {{"record_unreached", "Record unreached routes and reasons",
      R"(Declare routes or screens the capture could not reach and explain why, so the Map sidebar shows honest gaps.)",
      kChange},
     recordUnreachedTool},
    {{"record_finish", "Finish a recording session",
      R"(End an active recording session, flush live ingestion into the Map, and close the browser.)",
      kChange},
     recordFinishTool},
};
// clang-format on

constexpr size_t kRecordingTools = 6;

}  // namespace

// The input of a tool that takes no arguments.
std::vector<Tool> RegisteredTools(Server& server, bool record) {
  // Filled afresh on each call, while kTools itself stays constant, so two servers never share a
  // Tool object. A tool made through bindTool keeps a plain pointer to the server it was built
  // for, so the returned tools must not outlive that server or be handed to another one.
  std::vector<Tool> out;
  // Drops the tail of the table when recording is off. kTools has 42 rows, so n is 42 with record
  // and 42 - 6 = 36 without, which makes resolve_comment, at index 35, the last one listed. The
  // count has to move with the table: a seventh recording tool added at the end without raising
  // kRecordingTools would give 43 - 6 = 37 and let record_start through. The table must also keep
  // at least six rows, because the subtraction is unsigned and would wrap.
  const size_t n = std::size(kTools) - (record ? 0 : kRecordingTools);
  // Walks from the front, so the result keeps the table's order and the rows past n are never
  // built: their factories aren't called, and a recording tool is absent from the list instead of
  // being present and refusing. The row is passed from the table itself, which has static storage,
  // so a reference to it stays valid for as long as the program runs. Any cost of a factory, such
  // as the two schema texts that bindTool parses, is paid here once per tool and not on each call
  // of the tool.
  for (size_t i = 0; i < n; ++i) out.push_back(kTools[i].make(server, kTools[i].row));
  return out;
}

}  // namespace tandrel::mcpserver
