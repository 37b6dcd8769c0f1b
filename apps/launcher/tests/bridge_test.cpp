/*
 * Tests the bridge between the web page and the native shell: escaping text into JavaScript string
 * literals, building the reply and event scripts run in the page, checking and slicing large JSON
 * replies so they can travel inside scripts, parsing page messages against a session token and a
 * size limit, and checking URIs and URL schemes. The last three tests write the bridge's injected
 * script and a harness into a temporary file, then run it with Node. They expect only "ok" on
 * output, so they exercise the script end to end: invoke posts messages, __reply, __replyAt,
 * __part and __take settle the pending promises, and listen registers event handlers. Each of
 * these tests is skipped when node cannot be run.
 */
#include "platform/shell/bridge.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/shell/url.hpp"

namespace corvale::shell {
namespace {

TEST(Bridge, JsStringEscapes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {R"(a"b\c)", R"("a\"b\\c")"},
      {"line\nbreak\r\t", R"("line\nbreak\r\u0009")"},
      {"</script><!--", R"("\u003c/script\u003e\u003c!--")"},
      {"\xe2\x80\xa8|\xe2\x80\xa9", R"("\u2028|\u2029")"},
      {"caf\xc3\xa9 \xe2\x80\x94", "\"caf\xc3\xa9 \xe2\x80\x94\""},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"bad\xff", "\"bad\xef\xbf\xbd\""},
  };
  for (const auto& c : cases) EXPECT_EQ(js_string(c.in), c.out) << c.in;
}

// Each script first checks that window.__corvale exists. The JSON goes as a js_string argument, so
// the page parses the text itself.
TEST(Bridge, ScriptsCarryTheJsonAsText) {
  EXPECT_EQ(reply_script(7, true, R"({"a":"</x>"})"),
            R"(window.__corvale&&window.__corvale.__reply(7,true,"{\"a\":\"\u003c/x\u003e\"}");)");
  EXPECT_EQ(reply_at_script(8, false, "/__reply/t/1"),
            R"(window.__corvale&&window.__corvale.__replyAt(8,false,"/__reply/t/1");)");
  EXPECT_EQ(event_script("join-link", "null"),
            R"(window.__corvale&&window.__corvale.__event("join-link","null");)");
}

// Large replies carried in their script: what may go that way, written as one-byte text.
TEST(Bridge, LiteralRepliesAreAsciiJsonOrNone) {
  const std::string head = "window.__corvale.__take([3,true,";
  struct Case {
    std::string json;
    std::optional<std::string> value;  // what follows the head, before "])"; none: refused
  };
  // The last case shows that nesting is refused somewhere below 300 levels deep.
  const std::vector<Case> cases = {
      {R"({"a":[1,-2.5e3,true,false,null,0,-0.5,1E+2],"b":"x","c":{},"d":[]})",
       R"({"a":[1,-2.5e3,true,false,null,0,-0.5,1E+2],"b":"x","c":{},"d":[]})"},
      {"{ \"s\" : \"\\\" \\\\ \\/ \\n \\u0001\" }\n", "{ \"s\" : \"\\\" \\\\ \\/ \\n \\u0001\" }\n"},
      {"\"caf\xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x98\x80\"", R"("caf\u00e9 \u2028 \ud83d\ude00")"},
      {"\"bad\xff|\xc0\xaf|\xed\xa0\x80\"", R"("bad\ufffd|\ufffd\ufffd|\ufffd\ufffd\ufffd")"},
      {"\"][)(;\"", "\"][)(;\""},
      // A prototype named as a member, plainly or escaped, and escaped printable characters.
      {R"({"__proto__":{"x":1}})", std::nullopt},
      {R"({"\u005f_proto__":{}})", std::nullopt},
      {R"(["\u0041"])", std::nullopt},
      // Not plainly JSON: code outside strings, unbalanced or unclosed, raw control characters.
      {R"(1),alert(1)", std::nullopt},
      {"[1];x", std::nullopt},
      {"[1}", std::nullopt},
      {"[[1]", std::nullopt},
      {"1]", std::nullopt},
      {R"(["open)", std::nullopt},
      {"[\"a\\", std::nullopt},
      {"[\"\\x\"]", std::nullopt},
      {"[\"\\u12\"]", std::nullopt},
      {"[\"tab\there\"]", std::nullopt},
      // Not one JSON value: the script would not read, and its call would never be settled.
      {"[1 2]", std::nullopt},
      {R"({"a" 1})", std::nullopt},
      {R"({"a":})", std::nullopt},
      {R"({"a":1,})", std::nullopt},
      {"[,1]", std::nullopt},
      {"[1,]", std::nullopt},
      {R"({1:2})", std::nullopt},
      {"1 2", std::nullopt},
      {"[01]", std::nullopt},
      {"[1.]", std::nullopt},
      {"[.5]", std::nullopt},
      {"[1e]", std::nullopt},
      {"[tru]", std::nullopt},
      {"[nullx]", std::nullopt},
      {"", std::nullopt},
      {std::string(300, '[') + std::string(300, ']'), std::nullopt},
  };
  for (const auto& c : cases) {
    // With no long array to slice, an accepted text gives a single __take script holding the id,
    // the flag and the value.
    auto scripts = reply_literal_scripts(3, true, c.json);
    if (!c.value) {
      EXPECT_FALSE(scripts) << c.json;
      continue;
    }
    ASSERT_TRUE(scripts) << c.json;
    EXPECT_EQ(*scripts, std::vector<std::string>{head + *c.value + "])"}) << c.json;
  }
  // A bare number is a whole JSON value and passes unchanged, here with the false flag.
  EXPECT_EQ(reply_literal_scripts(4, false, "1"), std::vector<std::string>{"window.__corvale.__take([4,false,1])"});
}

// Texts one character away from a valid reply: a script is made exactly for those the JSON
// reader takes (none of them names a prototype or escapes a printable character).
TEST(Bridge, LiteralRepliesAgreeWithTheJsonReader) {
  // The base holds escapes, non-ASCII, numbers with exponents, every literal and empty containers,
  // so single edits reach every part of the grammar.
  const std::string base =
      R"({"servers":[{"name":"a\"b\u20ac","players":12,"history":[1,2,0],"x":-1.5e3},)"
      R"({"name":"","ok":true,"no":false,"n":null,"o":{}},[],[[]]],"age_secs":0})";
  // Mostly JSON punctuation, digits, keyword letters, space, backslash and 'u', so edits tend to
  // land near valid text instead of being refused at once.
  const std::string_view alphabet = "{}[]\",:0123456789-+.eEtrufalsn \\/u";
  // A fixed seed keeps the 20000 edits the same on every run.
  std::mt19937 random(7);
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = base;
    const size_t at = random() % text.size();
    const char c = alphabet[random() % alphabet.size()];
    switch (random() % 3) {
      case 0: text[at] = c; break;
      case 1: text.erase(at, 1); break;
      default: text.insert(at, 1, c);
    }
    const bool reader = static_cast<bool>(zora_veve::json::Document::parse(text));
    // A slice size of 16 makes the servers array long enough to slice, so the slicing path is
    // compared with the reader as well.
    const bool literal = reply_literal_scripts(1, true, text, 16).has_value();
    EXPECT_EQ(literal, reader) << text;
    accepted += literal;
  }
  // At least 100 accepted texts are required, so agreement is not reached by refusing everything.
  EXPECT_GT(accepted, 100);
}

// Strings are skipped several bytes at a time: a quote, a backslash, a control character or a
// byte outside ASCII at every offset of a long string is seen as the JSON reader sees it.
TEST(Bridge, LiteralRepliesReadEveryByteOfLongStrings) {
  // Raw control bytes, escapes, a two-byte UTF-8 letter, DEL, a lone 0xff and a space are each
  // tried.
  const std::vector<std::string> specials = {"\"", "\\", "\\n", "\\u00e9", "\x01", "\x1f", "\t",
                                             "\xc3\xa9", "\x7f", "\xff", " "};
  for (const std::string& special : specials) {
    for (size_t at = 0; at < 24; ++at) {
      // The special sits at every offset from 0 to 23 inside a 24-character run, so a scan that
      // reads several bytes at a time meets it at every alignment. For at=3 and "\\n", the string
      // is aaa, then the escape, then 21 b's.
      std::string text = "[\"" + std::string(at, 'a') + special + std::string(24 - at, 'b') + "\",1]";
      const bool reader = static_cast<bool>(zora_veve::json::Document::parse(text));
      // The reader refuses invalid UTF-8, which the scripts carry as U+FFFD.
      const bool valid_utf8 = special != "\xff";
      // Only for 0xff is acceptance required whatever the reader says; for every other special the
      // two must agree.
      EXPECT_EQ(reply_literal_scripts(1, true, text).has_value(), reader || !valid_utf8) << text;
    }
  }
}

// The first long array member of the top-level object comes first, in slices of whole
// elements.
TEST(Bridge, LiteralRepliesSliceTheirFirstLongArray) {
  struct Case {
    std::string json;
    std::vector<std::string> scripts;
  };
  // A part script carries the id and one slice as a JSON array. The final take carries the whole
  // object with that array emptied, followed by the member's name.
  const std::string part = "window.__corvale.__part([5,", take = "window.__corvale.__take([5,true,";
  const std::vector<Case> cases = {
      {"{\"a\":[1,2],\"servers\":[\"xx\",\"y\xc3\xa9\",{\"z\":[1,2,3]},4,5],\"n\":1}",
       {part + "[\"xx\",\"y\\u00e9\"]])", part + R"([{"z":[1,2,3]}]]))", part + "[4,5]])",
        take + R"({"a":[1,2],"servers":[],"n":1},"servers"]))"}},
      // Short arrays and arrays that are not members of a top-level object come whole.
      {R"({"a":[1,2]})", {take + R"({"a":[1,2]}]))"}},
      {R"([["aaaaaa","bbbbbb","cccccc"]])", {take + R"([["aaaaaa","bbbbbb","cccccc"]]]))"}},
      {R"({"o":{"long":["aaaaaa","bbbbbb","cccccc"]}})", {take + R"({"o":{"long":["aaaaaa","bbbbbb","cccccc"]}}]))"}},
      // Of two long members, the first.
      {R"({"a":["aaaaaa","bbbbbb","cccccc"],"b":["dddddd","eeeeee","ffffff","gggggg"]})",
       {part + R"(["aaaaaa"]]))", part + R"(["bbbbbb"]]))", part + R"(["cccccc"]]))",
        take + R"({"a":[],"b":["dddddd","eeeeee","ffffff","gggggg"]},"a"]))"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reply_literal_scripts(5, true, c.json, 8), c.scripts) << c.json;
    // Each slice is handed over while the text is checked, in order, as its script has it.
    std::vector<std::string> ready;
    // The text is shared, so slices handed to the callback can still refer to it. part_script
    // renders a slice of that same text into the string it is given, and the scripts gathered must
    // equal all the expected ones except the final take.
    auto text = std::make_shared<const std::string>(c.json);
    auto reply = LiteralReply::make(5, true, text, 8, [&](LiteralReply::Slice slice) {
      ready.emplace_back();
      LiteralReply::part_script(5, *text, slice, ready.back());
    });
    ASSERT_TRUE(reply) << c.json;
    EXPECT_EQ(ready, std::vector<std::string>(c.scripts.begin(), c.scripts.end() - 1)) << c.json;
  }
}

// A text found unfit after its first slices were handed over: those stay handed over, and the
// reply goes by its address.
TEST(Bridge, LiteralRepliesCanFailAfterTheirFirstSlices) {
  // The array is valid and long enough to slice, but the later value tru is not JSON, so all four
  // single-element slices go out before make fails.
  const std::string json = R"({"servers":["aaaaaa","bbbbbb","cccccc","dddddd"],"x":tru})";
  size_t ready = 0;
  auto text = std::make_shared<const std::string>(json);
  EXPECT_FALSE(LiteralReply::make(1, true, text, 8, [&](LiteralReply::Slice) { ++ready; }));
  EXPECT_EQ(ready, 4u);
  std::string taken = json;
  // The overload taking a plain string is refused the same way, and the caller's string is left as
  // it was.
  EXPECT_FALSE(LiteralReply::make(1, true, taken, 8));
  EXPECT_EQ(taken, json);
}

TEST(Bridge, AppOrigin) {
  // Only the app's scheme with exactly the host app counts, with or without a path. Longer or
  // shorter hosts, another scheme, app as a path, and upper case are all refused, so matching is
  // case-sensitive.
  for (const char* uri : {"corvale://app", "corvale://app/", "corvale://app/index.html",
                          "corvale://app/assets/x.js?v=1"}) {
    EXPECT_TRUE(is_app_uri(uri)) << uri;
  }
  for (const char* uri : {"", "corvale://app.evil.org/", "corvale://apps/", "corvale://ap",
                          "https://app/", "corvale://evil/app", "CORVALE://APP/x"}) {
    EXPECT_FALSE(is_app_uri(uri)) << uri;
  }
}

TEST(Bridge, ParseMessage) {
  const std::string token = "t0k3n";
  // A message must be an object whose token equals the session token and whose id is a
  // non-negative integer. args defaults to an empty object, and bytes marks a binary payload with
  // no args.
  auto m = parse_message(R"({"token":"t0k3n","id":3,"cmd":"probe_server","args":{"queryAddr":"1.2.3.4:5"}})", token);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->id, 3u);
  EXPECT_EQ(m->cmd, "probe_server");
  EXPECT_FALSE(m->payload.bytes);
  EXPECT_EQ(m->payload.args.find("queryAddr")->as_string(), "1.2.3.4:5");

  auto bytes = parse_message(R"({"token":"t0k3n","id":4,"cmd":"x","bytes":true})", token);
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(bytes->payload.bytes);

  auto no_args = parse_message(R"({"token":"t0k3n","id":5,"cmd":"x"})", token);
  ASSERT_TRUE(no_args);
  EXPECT_FALSE(no_args->payload.args.find("anything"));

  // A failure carries the id only when both the token and the id were valid, so a call with a
  // missing or null cmd can still be settled. With a bad token or id, nothing names the call.
  struct Bad {
    const char* text;
    std::optional<uint64_t> id;
  } bad[] = {
      {"", std::nullopt},
      {"{", std::nullopt},
      {"[1]", std::nullopt},
      {R"({"id":1,"cmd":"x"})", std::nullopt},
      {R"({"token":"other","id":1,"cmd":"x"})", std::nullopt},
      {R"({"token":1,"id":1,"cmd":"x"})", std::nullopt},
      {R"({"token":"t0k3n","cmd":"x"})", std::nullopt},
      {R"({"token":"t0k3n","id":-1,"cmd":"x"})", std::nullopt},
      {R"({"token":"t0k3n","id":"1","cmd":"x"})", std::nullopt},
      {R"({"token":"t0k3n","id":1.5,"cmd":"x"})", std::nullopt},
      {R"({"token":"t0k3n","id":9})", 9},
      {R"({"token":"t0k3n","id":9,"cmd":null})", 9},
  };
  for (const auto& b : bad) {
    auto r = parse_message(b.text, token);
    ASSERT_FALSE(r) << b.text;
    EXPECT_EQ(r.error().id, b.id) << b.text;
  }
}

TEST(Bridge, OversizedMessagesAreRefusedUnparsed) {
  const std::string token = "t0k3n";
  // Builds a call whose args hold a string of the given length. Measuring it with an empty string
  // first gives the fixed framing, so the next call can pad it to exactly max_message_bytes.
  auto message = [&](size_t args_bytes, std::string_view id = "7") {
    return R"({"token":"t0k3n","id":)" + std::string(id) + R"(,"cmd":"x","args":{"a":")" +
           std::string(args_bytes, 'a') + R"("}})";
  };
  auto at_limit = message(0);
  at_limit = message(max_message_bytes - at_limit.size());
  ASSERT_EQ(at_limit.size(), max_message_bytes);
  EXPECT_TRUE(parse_message(at_limit, token));

  // Past the limit, the error still carries id 7, read from the start of the text without a full
  // parse, and its reason names the 1048576-byte limit.
  auto over = parse_message(message(max_message_bytes), token);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().id, 7u);
  EXPECT_EQ(over.error().reason, "the call is larger than the limit of 1048576 bytes");
  // Without a readable id at its start, the call cannot be settled and is only dropped.
  auto no_id = parse_message(message(max_message_bytes, "\"7\""), token);
  ASSERT_FALSE(no_id);
  EXPECT_EQ(no_id.error().id, std::nullopt);
}

TEST(Bridge, TokensAreFresh) {
  // Each token is 32 characters long, and two calls in a row give different tokens.
  auto a = new_token(), b = new_token();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
}

TEST(Url, NormaliseAndAllowList) {
  // Surrounding spaces are trimmed and tabs or newlines inside are removed. The scheme is
  // lower-cased while the host keeps its case, and text without a scheme is refused.
  EXPECT_EQ(normalise_url("  HTTPS://Example.org/a\tb\n"), "https://Example.org/ab");
  EXPECT_EQ(normalise_url("not a url"), std::nullopt);
  EXPECT_EQ(normalise_url("/relative"), std::nullopt);
  // The scheme is compared case-insensitively with the list. A scheme that only begins with an
  // allowed one, an empty string, or text with no scheme is refused.
  const std::vector<std::string> schemes = {"mailto", "tel", "http", "https"};
  for (const char* ok : {"https://example.org/", "HTTP://x", "mailto:a@b.c", "tel:+123"}) {
    EXPECT_TRUE(scheme_allowed(ok, schemes)) << ok;
  }
  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "steam://run/221100",
                              "httpsx://example.org", "", "--help"}) {
    EXPECT_FALSE(scheme_allowed(refused, schemes)) << refused;
  }
}

// Runs a script with Node from a temporary folder of its own: its exit status and what it
// printed (standard error included).
struct NodeRun {
  // Stays -1 when popen fails; otherwise it holds what pclose reports.
  int status = -1;
  std::string output;
};
NodeRun run_in_node(const std::string& name, const std::string& script) {
  // The folder name adds the process id, so separate test processes do not share a folder. The
  // folder is removed once node's output has been read.
  auto dir = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto file = dir / "bridge.mjs";
  std::ofstream(file) << script;
  NodeRun run;
  std::string cmd = "node " + file.string() + " 2>&1";
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) run.output += buf;
    // pclose gives the wait status, so a clean exit reads as 0, and an assert's exit with code 1
    // reads as non-zero.
    run.status = pclose(p);
  } else {
    run.output = "node could not be started";
  }
  std::filesystem::remove_all(dir);
  return run;
}

// The injected script, run by Node with a stand-in for the web view's message handler.
TEST(Bridge, InjectedScriptInvokesListensAndSettles) {
  // Skipped rather than failed when node cannot be run.
  if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  std::ostringstream out;
  {
    // window is made an alias of the global object, and the transport's postMessage records each
    // parsed message. Then the script bridge_script builds for the token "secret" and that
    // transport expression is appended. In the page, the 1 MiB argument of p5 exceeds the message
    // limit and is rejected without being posted. Ids 1 to 4 cover resolving, rejecting with an
    // object or a string, and unparsable text; id 99 matches no call and must be ignored.
    // Unsubscribing the first listener leaves only the second for the later event.
    out << "const posted = [];\n"
           "globalThis.window = globalThis;\n"
           "globalThis.shellTransport = { postMessage: (m) => posted.push(JSON.parse(m)) };\n"
        << bridge_script("secret", "globalThis.shellTransport") << "\n"
        << R"JS(
const assert = (c, what) => { if (!c) { console.error('failed: ' + what); process.exit(1); } };
const c = window.__corvale;
assert(Object.isFrozen(c), 'api frozen');
const p1 = c.invoke('take_join_link', { a: 1 });
const p2 = c.invoke('probe_server', {});
const p3 = c.invoke('x', new Uint8Array([1, 2]));
const p4 = c.invoke('y');
const p5 = c.invoke('z', { big: 'x'.repeat(1 << 20) });
assert(posted.length === 4, 'four messages, the oversized call never posted');
assert(posted[0].token === 'secret' && posted[0].id === 1 && posted[0].cmd === 'take_join_link' && posted[0].args.a === 1, 'first message');
assert(posted[2].bytes === true && !('args' in posted[2]), 'bytes payload');
assert(JSON.stringify(posted[3].args) === '{}', 'default args');
c.__reply(1, true, '"8.8.8.8:2302"');
c.__reply(2, false, '{"message":"m","needs_api_key":true}');
c.__reply(3, false, '"Command x not found"');
c.__reply(4, false, 'not json');
c.__reply(99, true, 'null');
const events = [];
const off = c.listen('join-link', (p) => events.push(['a', p]));
c.listen('join-link', (p) => events.push(['b', p]));
c.__event('join-link', 'null');
off();
c.__event('join-link', '{"x":1}');
c.__event('other', '1');
assert(JSON.stringify(events) === '[["a",null],["b",null],["b",{"x":1}]]', 'events ' + JSON.stringify(events));
(async () => {
  assert((await p1) === '8.8.8.8:2302', 'resolved');
  let e2; try { await p2; } catch (e) { e2 = e; }
  assert(e2 && e2.message === 'm' && e2.needs_api_key === true, 'rejected with the object');
  let e3; try { await p3; } catch (e) { e3 = e; }
  assert(e3 === 'Command x not found', 'rejected with the text');
  let e4; try { await p4; } catch (e) { e4 = e; }
  assert(typeof e4 === 'string', 'unreadable reply rejects');
  let e5; try { await p5; } catch (e) { e5 = e; }
  assert(typeof e5 === 'string' && e5.includes('larger than the limit'), 'oversized call rejects');
  console.log('ok');
})();
)JS";
  }
  // An assert failure prints "failed: …" and exits with 1, and that output is shown when the
  // status check fails.
  auto [status, output] = run_in_node("corvale-bridge", out.str());
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, "ok\n");
}

// A large reply: the injected script fetches its address with the fetch taken before the page
// ran, and settles the call with what the JSON reader made of it.
TEST(Bridge, InjectedScriptFetchesLargeReplies) {
  if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  // The page replaces fetch after the bridge script runs, so the script must keep using the fetch
  // it captured earlier. Ids 5 to 7 take the gzip path, where a plain body marked as gzip must
  // reject. The recorded list checks the order of fetches and that each used the cache mode
  // 'no-store'.
  std::ostringstream out;
  {
    // The harness fetch serves three plain bodies, two gzip bodies made with CompressionStream and
    // one uncompressed body at /__reply/t/7. It deletes each body once served, so a second fetch
    // of the same path gets a 404 answer.
    out << "const posted = [];\n"
           "const fetched = [];\n"
           "globalThis.window = globalThis;\n"
           "globalThis.shellTransport = { postMessage: (m) => posted.push(JSON.parse(m)) };\n"
           "const bodies = { '/__reply/t/1': '{\"servers\":[1,2]}', '/__reply/t/2': '{\"message\":\"m\"}', '/__reply/t/3': 'not json' };\n"
           "const gzip = (text) => new Response(new Blob([text]).stream().pipeThrough(new CompressionStream('gzip')));\n"
           "const packed = { '/__reply/t/5': '{\"servers\":[3,\"caf\u00e9\"]}', '/__reply/t/6': 'not json' };\n"
           "window.fetch = async (path, init) => { fetched.push([path, init && init.cache]);\n"
           "  if (packed[path]) { const r = gzip(packed[path]); delete packed[path]; return r; }\n"
           "  if (path === '/__reply/t/7') return new Response('{\"plain\":1}');\n"
           "  const body = bodies[path]; delete bodies[path];\n"
           "  return { ok: body !== undefined, status: body === undefined ? 404 : 200, json: async () => JSON.parse(body) }; };\n"
        << bridge_script("secret", "globalThis.shellTransport") << "\n"
        << R"JS(
const assert = (c, what) => { if (!c) { console.error('failed: ' + what); process.exit(1); } };
// The page's own script replacing fetch later changes nothing.
window.fetch = async () => { throw new Error('the page\'s fetch was used'); };
const c = window.__corvale;
const p1 = c.invoke('roster_list', {});
const p2 = c.invoke('roster_list', {});
const p3 = c.invoke('roster_list', {});
const p4 = c.invoke('roster_list', {});
c.__replyAt(1, true, '/__reply/t/1');
c.__replyAt(2, false, '/__reply/t/2');
c.__replyAt(3, true, '/__reply/t/3');
c.__replyAt(4, true, '/__reply/t/1');   // already fetched
c.__replyAt(99, true, '/__reply/t/9');  // no such call: fetched all the same, so it is not kept
// Compressed ones; their outcomes are caught at once, as they settle over several turns.
for (const p of [p2, p3, p4]) p.catch(() => {});  // awaited below, after those turns
const outcome = (p) => p.then((value) => ({ value }), (error) => ({ error }));
const p5 = outcome(c.invoke('roster_list', {}));
const p6 = outcome(c.invoke('roster_list', {}));
const p7 = outcome(c.invoke('roster_list', {}));
c.__replyAt(5, true, '/__reply/t/5', 'gzip');
c.__replyAt(6, true, '/__reply/t/6', 'gzip');
c.__replyAt(7, true, '/__reply/t/7', 'gzip');  // said to be compressed, but is not
(async () => {
  assert(JSON.stringify((await p5).value) === '{"servers":[3,"caf\u00e9"]}', 'a compressed body uncompressed and parsed');
  assert(typeof (await p6).error === 'string', 'a compressed body that is no JSON rejects');
  assert(typeof (await p7).error === 'string', 'a body that is not compressed rejects');
  assert(JSON.stringify(await p1) === '{"servers":[1,2]}', 'resolved with the parsed body');
  let e2; try { await p2; } catch (e) { e2 = e; }
  assert(e2 && e2.message === 'm', 'rejected with the parsed body');
  let e3; try { await p3; } catch (e) { e3 = e; }
  assert(typeof e3 === 'string', 'an unreadable body rejects');
  let e4; try { await p4; } catch (e) { e4 = e; }
  assert(typeof e4 === 'string' && e4.includes('could not be read'), 'a second fetch finds nothing');
  await new Promise((r) => setTimeout(r, 0));
  assert(JSON.stringify(fetched.map((f) => f[0])) === JSON.stringify(['/__reply/t/1', '/__reply/t/2', '/__reply/t/3', '/__reply/t/1', '/__reply/t/9', '/__reply/t/5', '/__reply/t/6', '/__reply/t/7']), 'fetched ' + JSON.stringify(fetched));
  assert(fetched.every((f) => f[1] === 'no-store'), 'never from a cache');
  console.log('ok');
})();
)JS";
  }
  auto [status, output] = run_in_node("corvale-bridge-fetch", out.str());
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, "ok\n");
}

// Scripts carrying their reply, run by Node: each settles its call with the value the JSON
// reader makes of the reply's text.
TEST(Bridge, InjectedScriptTakesRepliesFromTheirScript) {
  if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  // The second text mixes non-ASCII, an invalid byte, 1e400 and -0. JSON.parse makes 1e400
  // Infinity, and JSON.stringify drops the sign of -0, hence the Object.is check on index 5.
  const std::vector<std::string> texts = {
      R"({"servers":[{"name":"a\"b","players":3,"history":[1,2,3]},{"name":"\u00e9"},[],7,"x"],"age_secs":null})",
      "[\"caf\xc3\xa9\",\"\xf0\x9f\x98\x80\",\"\xe2\x80\xa8\",\"bad\xff\",1e400,-0,0.1]",
      "\"Command x not found\"",
  };
  std::ostringstream out;
  out << "globalThis.window = globalThis;\n"
         "const posted = [];\n"
         "globalThis.shellTransport = { postMessage: (m) => posted.push(JSON.parse(m)) };\n"
      << bridge_script("secret", "globalThis.shellTransport") << "\n"
      << "const assert = (c, what) => { if (!c) { console.error('failed: ' + what); process.exit(1); } };\n"
         "const c = window.__corvale;\n"
         "const calls = [c.invoke('a'), c.invoke('b'), c.invoke('c')];\n"
         "const outcome = (p) => p.then((value) => ({ value }), (error) => ({ error }));\n"
         "const texts = [];\n";
  for (size_t i = 0; i < texts.size(); ++i) {
    // What the page would read had the text come by its address: decoded as UTF-8, then parsed.
    out << "texts.push(new TextDecoder().decode(Buffer.from('" << [&] {
      std::string hex;
      char buf[3];
      for (unsigned char ch : texts[i]) {
        // The three-byte buffer holds two hex digits and the NUL that snprintf writes.
        std::snprintf(buf, sizeof buf, "%02x", ch);
        hex += buf;
      }
      return hex;
    }() << "', 'hex')));\n";
    // Slices of 16 bytes, so that the first reply comes in several scripts.
    auto scripts = reply_literal_scripts(i + 1, i != 2, texts[i], 16);
    ASSERT_TRUE(scripts) << texts[i];
    // Each script is used as an expression compared with undefined, so every __part and __take
    // call must return nothing.
    for (const auto& script : *scripts) out << "assert(" << script << " === undefined, 'returns nothing');\n";
  }
  // Id 9 has no pending call. Its parts and take, cut into 4-byte slices, must pass without
  // throwing, or the run would stop before printing ok.
  auto stray = reply_literal_scripts(9, true, R"({"a":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]})", 4);
  ASSERT_TRUE(stray);
  for (const auto& script : *stray) out << script << ";  // no such call\n";
  out << R"JS(
(async () => {
  const got = await Promise.all(calls.map(outcome));
  const same = (a, b) => JSON.stringify(a) === JSON.stringify(b) && Object.is(a[5], b[5]);
  assert(same(got[0].value, JSON.parse(texts[0])), 'resolved with the value ' + JSON.stringify(got[0]));
  assert(same(got[1].value, JSON.parse(texts[1])), 'texts outside ASCII ' + JSON.stringify(got[1]));
  assert(got[2].error === 'Command x not found', 'rejected with the value');
  console.log('ok');
})();
)JS";
  auto [status, output] = run_in_node("corvale-bridge-take", out.str());
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, "ok\n");
}

}  // namespace
}  // namespace corvale::shell
