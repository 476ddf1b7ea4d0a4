-- wrk script: the update server's load from player starts, request bytes as
-- qStave.dll sends them.
--
--   wrk ... -s starts.lua http://127.0.0.1:PORT -- manifest
--       the manifest request, each with another player's identifier
--       ("player-1" ... "player-1000" in Base64, in turn)
--   wrk ... -s starts.lua http://127.0.0.1:PORT -- module
--       the module download (HTTP/1.0, the download client's defaults)
--
-- Ends with one line for scripts/bench-server:
--   starts.lua: requests=N seconds=S bytes=B errors=E non2xx=M
-- Unlike the library, wrk keeps a connection for its next request; the
-- server sees the same bytes a request, minus the connection set-up.

local alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"

local function base64(text)
  local out = {}
  for i = 1, #text, 3 do
    local a, b, c = text:byte(i, i + 2)
    local n = a * 65536 + (b or 0) * 256 + (c or 0)
    local chars = {}
    for k = 3, 0, -1 do
      local index = math.floor(n / 64 ^ k) % 64
      chars[#chars + 1] = alphabet:sub(index + 1, index + 1)
    end
    if not b then chars[3], chars[4] = "=", "=" elseif not c then chars[4] = "=" end
    out[#out + 1] = table.concat(chars)
  end
  return table.concat(out)
end

local function host()
  local port = wrk.port or "80"
  if port == "80" then return wrk.host end
  return wrk.host .. ":" .. port
end

local requests = {}
local next_request = 0

function init(args)
  local kind = args[1] or "manifest"
  if kind == "module" then
    requests[1] = "GET /l2/stave/rxm/qStave.des HTTP/1.0\r\n" ..
                  "Host: " .. host() .. "\r\n" ..
                  "Keep-Alive: 300\r\n" ..
                  "Connection: keep-alive\r\n" ..
                  "User-Agent: Mozilla/4.0 (compatible; Synapse)\r\n\r\n"
  else
    for i = 1, 1000 do
      requests[i] = "GET /l2/stave/npgmup.php?" .. base64("player-" .. i) .. "&client HTTP/1.1\r\n" ..
                    "Host: " .. host() .. "\r\n" ..
                    "Keep-Alive: 3000\r\n" ..
                    "Connection: keep-alive\r\n" ..
                    "User-Agent: RXM/1.0 Version/1.0\r\n\r\n"
    end
  end
end

function request()
  next_request = next_request % #requests + 1
  return requests[next_request]
end

function done(summary, latency)
  local e = summary.errors
  io.write(string.format("starts.lua: requests=%d seconds=%.3f bytes=%d errors=%d non2xx=%d latency_p50_ms=%.2f latency_p99_ms=%.2f\n",
    summary.requests, summary.duration / 1e6, summary.bytes,
    e.connect + e.read + e.write + e.timeout, e.status,
    latency:percentile(50) / 1000, latency:percentile(99) / 1000))
end
