/*
 * Builds the service's HTML pages as strings; status codes and headers are left to the caller.
 * Each page function assembles its body and passes it to layout(), which adds the document head
 * and the inlined style. Text from accounts, requests or options goes through html_escape() on its
 * way into the markup. The scripts find their elements by id, so the ids in the markup and in the
 * scripts have to change together. What the pages do with the desktop shell happens in these
 * scripts, in the browser, through window.__KEHYS__.
 */
#include "pages.h"

namespace peltovarine::account_service {

namespace {

// Inlined by layout(), so a page needs no second request for its looks. The body.projection rules
// take effect only when layout() is given "projection" as the body class.
constexpr std::string_view kStyle = R"(
body{margin:0;font:16px/1.5 system-ui,sans-serif;background:#f4f6f8;color:#1d2733}
header{display:flex;align-items:center;gap:1rem;padding:.75rem 1.5rem;background:#1d3557;color:#fff}
header .brand{font-weight:700;flex:1}
header a{color:#fff}
header form{margin:0}
header form button{padding:0;background:none;color:#fff;text-decoration:underline}
main{max-width:48rem;margin:2rem auto;padding:0 1.5rem}
button{font:inherit;padding:.5rem 1.25rem;border:0;border-radius:.4rem;background:#e63946;color:#fff;cursor:pointer}
ul.decks{list-style:none;padding:0}
ul.decks li{margin:.5rem 0;padding:.75rem 1rem;background:#fff;border-radius:.4rem}
.notice{color:#6c757d}
body.projection{background:#000;color:#fff;display:grid;place-items:center;height:100vh}
body.projection h1{font-size:6vw;margin:0}
)";

// Escapes the title only. body_class and body go in as they are, so the caller must already have
// escaped any outside text in them, and must pass the title unescaped, or its entities would show
// up as text.
std::string layout(std::string_view title, std::string_view body_class, std::string_view body) {
  std::string page = "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">";
  page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">";
  page += "<title>";
  page += html_escape(title);
  page += " · PeltoVarine</title><style>";
  page += kStyle;
  page += "</style></head><body class=\"";
  page += body_class;
  page += "\">\n";
  page += body;
  page += "\n</body></html>\n";
  return page;
}

// Sign-out ends the session with a request of its own, then sends the browser to the signed-out
// page, as single-page services do. Without scripts, or when that request fails, the form's
// own post goes there by a redirect, or shows what the service answered instead.
constexpr std::string_view kSignOutScript = R"(<script>
document.getElementById('sign-out').addEventListener('submit', (event) => {
  event.preventDefault();
  const form = event.target;
  fetch(form.action, {method: 'POST', redirect: 'manual'}).then(
    (answer) => answer.type === 'opaqueredirect'
      ? location.assign('/desktop/auth/logged-out') : form.submit(),
    () => form.submit());
});
</script>)";

// The desktop shell's page API is only present inside the app; a browser just gets a notice.
constexpr std::string_view kPresentScript = R"(<script>
document.getElementById('present').addEventListener('click', () => {
  const button = document.getElementById('present');
  const notice = document.getElementById('present-notice');
  const projectionUrl = new URL(button.dataset.projection, location.href).href;
  const api = window.__KEHYS__;
  if (!api || !api.core || typeof api.core.invoke !== 'function') {
    notice.textContent = 'Presenting needs the PeltoVarine desktop app.';
    return;
  }
  notice.textContent = '';
  api.core.invoke('open_projection_window', {projectionUrl})
    .catch((error) => { notice.textContent = (error && error.message) || String(error); });
});
// The projection window's page says when it listens; the presenter then tells it the slide.
if (window.__KEHYS__ && window.__KEHYS__.event) {
  const events = window.__KEHYS__.event;
  events.listen('projection-ready', () => events.emit('presenter-slide', {slide: 1}))
    .catch(() => {});
}
</script>)";

// Reports what the projection window learns through the page API: its own size, the
// monitors, and the presenter's slide sent from the main window.
constexpr std::string_view kProjectionScript = R"(<script>
(() => {
  const api = window.__KEHYS__;
  const report = document.getElementById('page-api-report');
  if (!api) return;
  const lines = {window: 'Window: asking', monitors: 'Monitors: asking', slide: 'Slide: waiting'};
  const show = () => {
    report.replaceChildren(...Object.values(lines).map((text) => {
      const line = document.createElement('p');
      line.textContent = text;
      return line;
    }));
  };
  const failure = (error) => 'failed: ' + ((error && error.message) || String(error));
  api.window.getCurrentWindow().innerSize().then(
    (size) => { lines.window = `Window: ${size.width}x${size.height}`; },
    (error) => { lines.window = 'Window: ' + failure(error); }).then(show);
  api.window.availableMonitors().then(
    (monitors) => {
      lines.monitors = 'Monitors: ' + monitors.map((m) =>
        `${m.size.width}x${m.size.height} at ${m.position.x},${m.position.y}`).join('; ');
    },
    (error) => { lines.monitors = 'Monitors: ' + failure(error); }).then(show);
  api.event.listen('presenter-slide', (event) => {
    lines.slide = `Slide: ${event.payload.slide} from the presenter`;
    show();
  }).then(() => api.event.emit('projection-ready', null),
          (error) => { lines.slide = 'Slide: ' + failure(error); show(); });
  show();
})();
</script>)";

// A deck page says which fragment it shows. With move=1 it moves itself once loaded, without a
// load of its own, as a single-page dashboard routes: a new address, then a fragment. With cut=1
// it moves at once and says so: the service then cuts the page short (see browser_routes.cpp).
constexpr std::string_view kDeckScript = R"(<script>
(() => {
  const where = document.getElementById('where');
  const show = () => { where.textContent = location.hash ? 'Fragment: ' + location.hash : ''; };
  addEventListener('hashchange', show);
  show();
  const query = new URLSearchParams(location.search);
  if (query.get('cut') === '1') {
    history.pushState(null, '', '/dashboard/decks/7?after=cut');
    navigator.sendBeacon('/dashboard/decks/moved');
    return;
  }
  if (query.get('move') !== '1') return;
  addEventListener('load', () => setTimeout(() => {
    history.pushState(null, '', '/dashboard/decks/7?after=push');
    location.hash = 'frag';
    show();
    document.getElementById('moved').textContent = 'Moved.';
  }, 300));
})();
</script>)";

// Runs the commands one after another, as each invoke is awaited before the next. Arguments pair
// up by position, and a missing or empty one stands for an empty object: with command=a,
// command=b, args= and args={"x":1}, a gets {} and b gets {"x":1}. JSON.parse sits inside the try,
// so malformed arguments show up as "refused: ..." for that command and the rest still run.
constexpr std::string_view kInvokeScript = R"(<script>
(async () => {
  const list = document.getElementById('outcomes');
  const api = window.__KEHYS__;
  const query = new URLSearchParams(location.search);
  const args = query.getAll('args');
  for (const [index, command] of query.getAll('command').entries()) {
    let outcome;
    if (!api) {
      outcome = 'no desktop app';
    } else {
      try {
        const given = index < args.length && args[index] !== '' ? JSON.parse(args[index]) : {};
        outcome = 'answered ' + JSON.stringify(await api.core.invoke(command, given));
      } catch (error) {
        outcome = 'refused: ' + ((error && error.message) || String(error));
      }
    }
    const item = document.createElement('li');
    item.textContent = command + ' ' + outcome;
    list.append(item);
  }
  document.getElementById('done').textContent = 'All commands tried.';
})();
</script>)";

// The pause before each target gives the previous navigation a second to replace the page; if one
// does, the script ends with the page and the final text never appears. With two targets, the
// tries come after about one and two seconds, and "Still here after 2 tries." after about four,
// since the last try gets two pauses.
constexpr std::string_view kGoScript = R"(<script>
(async () => {
  const pause = () => new Promise((resolve) => setTimeout(resolve, 1000));
  const targets = new URLSearchParams(location.search).getAll('to');
  for (const target of targets) {
    await pause();
    location.assign(target);
  }
  await pause();
  await pause();
  document.getElementById('done').textContent = 'Still here after ' + targets.length + ' tries.';
})();
</script>)";

}  // namespace

// Escapes both kinds of quotes, so the result fits inside a quoted attribute as well as in text.
// Bytes outside the five special characters pass unchanged, which keeps multi-byte UTF-8 intact.
// Escape a text exactly once: a second pass would turn the "&" of each entity into "&amp;" again.
std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Served without a session. Its link leads to a route that checks for one and sends a browser
// without it on to the signed-out page.
std::string landing_page() {
  return layout("Welcome", "", R"(<header><span class="brand">PeltoVarine</span></header>
<main><h1>PeltoVarine</h1>
<p>Sign in with the PeltoVarine desktop app to reach your dashboard.</p>
<p><a href="/dashboard">Open the dashboard</a></p></main>)");
}

// Builds the page from top to bottom: the header with the account, then one deck or the deck list,
// the Present button, the links elsewhere and finally the scripts. The name may be empty, as the
// dashboard route passes "" for an account without one.
std::string dashboard_page(const std::string& name, const std::string& email,
                           std::optional<unsigned> deck,
                           const std::vector<std::string>& links_elsewhere) {
  // kSignOutScript finds the form by its id and reads its action, while the method and action also
  // let the form work without scripts.
  std::string body = "<header><span class=\"brand\">PeltoVarine</span><span>" + html_escape(name) +
                     " (" + html_escape(email) +
                     ")</span><form id=\"sign-out\" method=\"post\" action=\"/logout\">"
                     "<button type=\"submit\">Sign out</button></form></header>\n<main>";
  std::string projection = "/dashboard/projection";
  if (deck) {
    // Formatted from a number, so it is digits only and needs no escaping in the address or the
    // markup. A request for /dashboard/decks/007 thus shows "Deck 7".
    const auto number = std::to_string(*deck);
    projection += "?deck=" + number;
    body += "<p><a href=\"/dashboard\">All decks</a></p><h1>Deck " + number + "</h1>";
    // Tabs give a deck address with a query, which a reopened dashboard must keep.
    body += "<p><a href=\"?tab=a\">Slides</a> <a href=\"?tab=b\">Notes</a></p>";
    body += "<p>Slides of deck " + number + ".</p>";
    // Both start empty for kDeckScript to fill: "where" with the fragment, "moved" once the page
    // has moved itself.
    body += "<p id=\"where\" class=\"notice\"></p><p id=\"moved\"></p>";
  } else {
    body += "<h1>Dashboard</h1><ul class=\"decks\">";
    // The list is fixed, while the deck route takes any number of up to nine digits. Deck 7, where
    // kDeckScript moves to, therefore has a page without being listed.
    for (int n = 1; n <= 3; ++n) {
      const auto number = std::to_string(n);
      body += "<li><a href=\"/dashboard/decks/" + number + "\">Deck " + number + "</a></li>";
    }
    body += "</ul>";
  }
  // kPresentScript reads data-projection and resolves it against the page's own address before
  // handing it to the shell, so a path is enough here. Deck 3 gives
  // "/dashboard/projection?deck=3", the overview the path without a query.
  body += "<p><button id=\"present\" type=\"button\" data-projection=\"" + projection +
          "\">Present</button> <span id=\"present-notice\" class=\"notice\"></span></p>";
  for (std::size_t i = 0; i < links_elsewhere.size(); ++i) {
    const auto id = i == 0 ? std::string("elsewhere") : "elsewhere-" + std::to_string(i + 1);
    // Escaping keeps a quote in the address from ending the attribute, and turns the "&" between
    // query pairs into an entity that the browser reads back as "&". It does not look at the
    // scheme; parse_command_line() has limited that to http and https.
    body += "<p><a id=\"" + id + "\" href=\"" + html_escape(links_elsewhere[i]) +
            "\">Elsewhere</a></p>";
  }
  body += "</main>\n";
  // The scripts follow the markup because they look up their elements as soon as they run; placed
  // earlier, getElementById would return null.
  body += kSignOutScript;
  body += kPresentScript;
  // Deck pages only: the overview has no "where" element, and the script writes to it at once.
  if (deck) body += kDeckScript;
  return layout(deck ? "Deck " + std::to_string(*deck) : "Dashboard", "", body);
}

// Both values come straight from the query, and deck need not be a number here. An empty deck
// gives the title "Presentation" and an empty mode shows as "default", so deck=2 alone reads "Deck
// 2" and "Mode: default".
std::string projection_page(const std::string& deck, const std::string& mode) {
  const auto title = deck.empty() ? std::string("Presentation") : "Deck " + deck;
  // The title goes to layout() raw, to be escaped there, but the heading is part of the body and
  // has to be escaped here.
  return layout(title, "projection",
                "<div><h1>" + html_escape(title) + "</h1><p class=\"notice\">Mode: " +
                    html_escape(mode.empty() ? "default" : mode) +
                    "</p><div id=\"page-api-report\" class=\"notice\"></div></div>" +
                    std::string(kProjectionScript));
}

// The same text for every request: the script reads the query in the browser, so the commands and
// their arguments never enter the markup on the server.
std::string invoke_page() {
  return layout("Desktop commands", "",
                R"(<main><h1>Desktop commands</h1>
<ul id="outcomes"></ul><p id="done"></p></main>)" +
                    std::string(kInvokeScript));
}

// The "to" addresses are likewise read by the script and not by the server. "done" stays empty
// until every target has been tried.
std::string go_page() {
  return layout("Elsewhere", "",
                R"(<main><h1>Elsewhere</h1><p id="done"></p></main>)" + std::string(kGoScript));
}

// Reached by a redirect both after a sign-out and from pages that need a session when there is
// none. The script needs no element, so it can stand before the markup, and its try block lets the
// page show even when the report cannot be sent.
std::string signed_out_page() {
  // Reports first thing that it ran, for tests that check that the desktop shell never runs it;
  // synchronously, so that the report is out before anything can stop the page.
  return layout("Signed out", "", R"(<script>
{
  const report = new XMLHttpRequest();
  report.open('POST', '/desktop/auth/logged-out/ran', false);
  try { report.send(); } catch {}
}
</script>
<header><span class="brand">PeltoVarine</span></header>
<main><h1>Signed out</h1><p>You have been signed out.</p></main>)");
}

// Sent with status 403 when redeeming the code yields no e-mail. The caller learns no more than
// that, so one text covers a used and an expired code alike.
std::string handoff_refused_page() {
  return layout("Sign-in link not valid", "",
                R"(<header><span class="brand">PeltoVarine</span></header>
<main><h1>Sign-in link not valid</h1>
<p>This sign-in link has already been used or has expired. Please sign in again.</p></main>)");
}

// Sent with status 429 before the code is looked at, so a valid code is not spent by a refused
// try. The exact wait is in the Retry-After header, not in the text.
std::string too_many_attempts_page() {
  return layout("Too many attempts", "",
                R"(<header><span class="brand">PeltoVarine</span></header>
<main><h1>Too many attempts</h1>
<p>Too many sign-in links from here were not valid. Please wait a while, then sign in again.</p>
</main>)");
}

std::string not_found_page() {
  return layout("Not found", "", R"(<main><h1>Not found</h1><p><a href="/">Home</a></p></main>)");
}

std::string unavailable_page() {
  return layout("Unavailable", "", R"(<main><h1>Service unavailable</h1>
<p>Please try again in a moment.</p></main>)");
}

}  // namespace peltovarine::account_service
