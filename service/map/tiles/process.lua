-- Turns the demo extract's OpenStreetMap tags into the layers and properties
-- of the OpenMapTiles schema that the client's map style reads.
--
-- Names: the style labels a feature with "name:latin" + "name:nonlatin" when
-- "name:nonlatin" is present, else with "name_en", else with "name". The
-- demo map is Russian, so only "name" (and "name:ru") are written: the
-- labels come out in Cyrillic, never in a transliteration.

node_keys = { "place" }

function init_function()
end

function exit_function()
end

local function set(list)
	local result = {}
	for _, item in ipairs(list) do result[item] = true end
	return result
end

-- highway=* -> transportation class; anything missing here is not drawn.
local highwayClass = {
	motorway = "motorway", motorway_link = "motorway",
	trunk = "trunk", trunk_link = "trunk",
	primary = "primary", primary_link = "primary",
	secondary = "secondary", secondary_link = "secondary",
	tertiary = "tertiary", tertiary_link = "tertiary",
	residential = "minor", unclassified = "minor", living_street = "minor", road = "minor",
	service = "service",
	track = "track",
	footway = "path", path = "path", cycleway = "path", pedestrian = "path", steps = "path", bridleway = "path",
}

-- The first zoom at which a class of road appears, and its name.
local roadZoom = { motorway = 4, trunk = 5, primary = 7, secondary = 9, tertiary = 11,
                   minor = 12, service = 13, track = 13, path = 13 }
local nameZoom = { motorway = 10, trunk = 10, primary = 12, secondary = 12, tertiary = 13,
                   minor = 14, service = 14, track = 14, path = 14 }
-- Drawing order: bigger roads over smaller ones.
local roadOrder = { motorway = 9, trunk = 8, primary = 7, secondary = 6, tertiary = 5,
                    minor = 4, service = 3, track = 2, path = 1 }

local waterwayZoom = { river = 8, canal = 11, stream = 13, ditch = 14, drain = 14 }
local waterAreas = set { "water", "basin", "reservoir" }
local landcoverClass = { wood = "wood", forest = "wood", grass = "grass", meadow = "grass",
                         scrub = "grass", sand = "sand", wetland = "wetland" }
local landuseClasses = set { "residential", "commercial", "industrial", "retail", "railway",
                             "cemetery", "school", "university", "hospital", "stadium" }
local parkValues = set { "park", "garden", "nature_reserve" }

local placeZoom = { city = 0, town = 6, village = 9, suburb = 10, neighbourhood = 12,
                    hamlet = 13, isolated_dwelling = 14 }
local placeRank = { city = 5, town = 7, village = 9, suburb = 11, neighbourhood = 13,
                    hamlet = 14, isolated_dwelling = 15 }

local function setName(object)
	local name = object:Find("name:ru")
	if name == "" then name = object:Find("name") end
	if name ~= "" then
		object:Attribute("name", name)
		object:Attribute("name:ru", name)
	end
	return name
end

local function brunnel(way)
	if way:Find("bridge") ~= "" and way:Find("bridge") ~= "no" then return "bridge" end
	if way:Find("tunnel") ~= "" and way:Find("tunnel") ~= "no" then return "tunnel" end
	if way:Find("ford") == "yes" then return "ford" end
	return ""
end

function node_function(node)
	local place = node:Find("place")
	if placeZoom[place] == nil then return end
	node:Layer("place", false)
	node:Attribute("class", place)
	setName(node)
	local rank = placeRank[place]
	if node:Find("capital") == "yes" then
		-- A country's capital: the style shows it larger and from further out.
		rank = 2
		node:AttributeNumeric("capital", 2)
	end
	node:AttributeNumeric("rank", rank)
	node:MinZoom(placeZoom[place])
end

local function road(way, highway)
	local class = highwayClass[highway]
	if class == nil or way:Find("area") == "yes" then return end
	way:Layer("transportation", false)
	way:Attribute("class", class)
	if class == "path" or class == "minor" then way:Attribute("subclass", highway) end
	if highway:find("_link") then way:AttributeNumeric("ramp", 1) end
	local b = brunnel(way)
	if b ~= "" then way:Attribute("brunnel", b) end
	local oneway = way:Find("oneway")
	if oneway == "yes" or oneway == "1" then way:AttributeNumeric("oneway", 1)
	elseif oneway == "-1" then way:AttributeNumeric("oneway", -1) end
	local service = way:Find("service")
	if class == "service" and service ~= "" then way:Attribute("service", service) end
	way:ZOrder(roadOrder[class])
	way:MinZoom(roadZoom[class])

	local name = way:Find("name")
	local ref = way:Find("ref")
	if name == "" and ref == "" then return end
	way:Layer("transportation_name", false)
	way:Attribute("class", class)
	if class == "path" or class == "minor" then way:Attribute("subclass", highway) end
	setName(way)
	if ref ~= "" then way:Attribute("ref", ref) end
	way:MinZoom(nameZoom[class])
end

local function railway(way, kind)
	if kind ~= "rail" and kind ~= "light_rail" and kind ~= "tram" and kind ~= "subway" then return end
	way:Layer("transportation", false)
	-- The schema names city rail "transit" and main lines "rail".
	if kind == "rail" then way:Attribute("class", "rail") else way:Attribute("class", "transit") end
	way:Attribute("subclass", kind)
	local service = way:Find("service")
	if service ~= "" then way:Attribute("service", service) end
	local b = brunnel(way)
	if b ~= "" then way:Attribute("brunnel", b) end
	way:MinZoom(11)
end

function way_function(way)
	local closed = way:IsClosed()
	local highway = way:Find("highway")
	local railKind = way:Find("railway")
	local waterway = way:Find("waterway")
	local natural = way:Find("natural")
	local landuse = way:Find("landuse")
	local leisure = way:Find("leisure")
	local building = way:Find("building")

	if highway ~= "" then road(way, highway) end
	if railKind ~= "" then railway(way, railKind) end

	if waterwayZoom[waterway] ~= nil and not closed then
		way:Layer("waterway", false)
		way:Attribute("class", waterway)
		setName(way)
		local b = brunnel(way)
		if b ~= "" then way:Attribute("brunnel", b) end
		way:MinZoom(waterwayZoom[waterway])
		if way:Find("name") ~= "" then
			-- The style labels rivers and canals along their line.
			way:Layer("water_name", false)
			way:Attribute("class", waterway)
			setName(way)
		end
	end

	if not closed then return end

	if natural == "water" or waterAreas[landuse] or waterway == "riverbank" then
		way:Layer("water", true)
		local kind = way:Find("water")
		if kind == "river" or kind == "canal" or waterway == "riverbank" then
			way:Attribute("class", "river")
		else
			way:Attribute("class", "lake")
		end
		if way:Find("name") ~= "" then
			way:LayerAsCentroid("water_name")
			way:Attribute("class", "lake")
			setName(way)
		end
		return
	end

	if parkValues[leisure] then
		-- The style draws parks from this layer; the schema's landcover
		-- "grass" would leave them unseen in it.
		way:Layer("park", true)
		way:Attribute("class", leisure)
		setName(way)
		return
	end

	local cover = landcoverClass[natural] or landcoverClass[landuse]
	if cover ~= nil then
		way:Layer("landcover", true)
		way:Attribute("class", cover)
		if natural ~= "" then way:Attribute("subclass", natural) else way:Attribute("subclass", landuse) end
		return
	end

	if landuseClasses[landuse] then
		-- The schema calls it "class"; the style filters on "subclass".
		way:Layer("landuse", true)
		way:Attribute("class", landuse)
		way:Attribute("subclass", landuse)
	end

	if building ~= "" and building ~= "no" then
		way:Layer("building", true)
		local levels = tonumber(way:Find("building:levels"))
		if levels ~= nil then way:AttributeNumeric("render_height", levels * 3) end
		way:MinZoom(13)
	end
end
