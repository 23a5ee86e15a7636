-- wrk script of scripts/load-test: keep-alive clients on a mix of catalog, sync, list,
-- progress writes and images, signed in with the session in VELUNARIS_COOKIE. Prints one
-- summary line that scripts/load-test reads.
local cookie = "velunaris_session=" .. (os.getenv("VELUNARIS_COOKIE") or "")
local title = os.getenv("VELUNARIS_TITLE") or "taxi-driver-1080p"
local image = os.getenv("VELUNARIS_IMAGE") or "/images/poster-load.jpg"

local requests = {}
local function add(weight, method, path, body)
  local headers = { ["Cookie"] = cookie }
  if body then
    headers["Content-Type"] = "application/json"
  end
  local text = wrk.format(method, path, headers, body)
  for _ = 1, weight do
    requests[#requests + 1] = text
  end
end

add(2, "GET", "/api/catalog")
add(1, "GET", "/api/catalog/" .. title)
add(3, "GET", "/api/user_sync.php?action=get_data&profileId=main")
add(2, "GET", "/api/discovery.php?action=list&profileId=main")
add(2, "POST", "/api/user_sync.php?action=save_progress",
    '{"profileId":"main","item":{"catalogId":"' .. title .. '","currentTime":321.5,"duration":6840}}')
add(3, "GET", image)

local counter = 0
function setup(thread)
  counter = counter + 1
  thread:set("offset", counter * 7)
end

local index = 0
function request()
  index = index + 1
  return requests[(index + (offset or 0)) % #requests + 1]
end

function done(summary, latency, _)
  local e = summary.errors
  local errors = e.connect + e.read + e.write + e.timeout + e.status
  local seconds = summary.duration / 1e6
  io.write(string.format(
    "RESULT requests=%d rps=%.0f errors=%d (connect %d, read %d, write %d, timeout %d, status %d) p50_ms=%.1f p99_ms=%.1f max_ms=%.1f\n",
    summary.requests, summary.requests / seconds, errors, e.connect, e.read, e.write, e.timeout, e.status,
    latency:percentile(50) / 1000, latency:percentile(99) / 1000, latency.max / 1000))
end
