-- Run by tests/hosted_ardour_preset.sh through Ardour's Lua session tool:
--   ardour7-lua preset_round_trip.lua SESSION_FOLDER
-- A session with one MIDI track and the plug-in; the cutoff moved, a preset of
-- the plug-in saved through Ardour, the cutoff moved again and the preset
-- loaded; then whether Ardour takes that preset as modified. It prints what
-- it sees; the shell script judges the lines.
local folder = arg[1]
local cutoff_label = "/Vantorel/VCF/Cutoff"

AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:set_sample_rate (48000)
assert (AudioEngine:start (false) == 0, "the Dummy backend did not start")
assert (create_session (folder, "preset", 48000), "no session")

local tracks = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
	ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), true, ARDOUR.PluginInfo (), nil, nil, 1, "synth",
	ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local proc = ARDOUR.LuaAPI.new_plugin (Session, "Vantorel", ARDOUR.PluginType.VST3, "")
assert (not proc:isnil (), "Ardour does not know the plug-in")
tracks:front ():add_processor_by_index (proc, 0, nil, true)
local plugin = proc:to_insert ():plugin (0)

local port
for i = 0, plugin:parameter_count () - 1 do
	if plugin:parameter_label (i) == cutoff_label then port = i end
end
assert (port, "the plug-in has no parameter " .. cutoff_label)

-- The cutoff as Ardour holds it (normalised), and a change that the plug-in's
-- processor has seen before the next step.
local function cutoff () return (ARDOUR.LuaAPI.get_processor_param (proc, port, true)) end
local function set_cutoff (value)
	ARDOUR.LuaAPI.set_processor_param (proc, port, value)
	ARDOUR.LuaAPI.wait_for_process_callback (4, 2000)
end

set_cutoff (0.25)
local saved = cutoff ()
assert (plugin:save_preset ("round trip").valid, "the preset was not saved")
print (string.format ("saved %.6f", saved))

set_cutoff (0.75)
print (string.format ("changed %.6f", cutoff ()))
io.stdout:flush ()

local loaded = plugin:load_preset (plugin:preset_by_label ("round trip"))
print ("loaded " .. tostring (loaded))
io.stdout:flush ()

-- Asks until the condition holds or the seconds have passed; whether it held.
local function wait_until (condition, seconds)
	local deadline = os.time () + seconds
	repeat
		if condition () then return true end
		ARDOUR.LuaAPI.usleep (100000)
	until os.time () > deadline
	return condition ()
end

-- The host may hear of the new values a little after the load returned; a
-- loaded machine only makes that later.
wait_until (function () return math.abs (cutoff () - saved) < 1e-4 end, 20)
print (string.format ("after load %.6f", cutoff ()))
io.stdout:flush ()

-- Ardour's own view of the preset it has just loaded: modified or not (the
-- "*" beside its name), as its session file records it.
local function modified_since_preset ()
	Session:save_state ("", false, false, false, false, false)
	local session_file = io.open (folder .. "/preset.ardour")
	local session_text = session_file:read ("*a")
	session_file:close ()
	return tostring (string.match (session_text, 'parameter%-changed%-since%-last%-preset="([^"]*)"'))
end
-- The values-changed notice comes after the load, from the plug-in's own
-- thread, and leaves no trace in Ardour when it brings nothing new, so
-- nothing here can tell that it has come. The mark is watched for a while
-- instead of read once: it must stay unset, and a mark it gets ends the watch.
local modified = modified_since_preset ()
wait_until (function ()
	modified = modified_since_preset ()
	return modified ~= "0"
end, 3)
print ("modified since the preset " .. modified)
io.stdout:flush ()

close_session ()
print ("closed")
