-- The demo's reverb presets: one per room of the generated level.
SOUND_ENVIRONMENTSOUND = 0;
SOUND_ENVIRONMENTREVERB = 1;
SOUND_OTHER = 2;

function SmallRoom()
Type(SOUND_ENVIRONMENTREVERB);
	Set("ulEnvironment", "2");
	Set("flEnvironmentSize", "1.9");
	Set("flDecayTime", "0.4");
	Set("flDecayHFRatio", "0.83");
	Set("lRoom", "-1000");
	Set("lRoomHF", "-600");
	Set("lReflections", "-400");
	Set("flReflectionsDelay", "0.002");
	Set("lReverb", "500");
	Set("flReverbDelay", "0.003");
end

function Hall()
Type(SOUND_ENVIRONMENTREVERB);
	Set("ulEnvironment", "10");
	Set("flEnvironmentSize", "21.6");
	Set("flDecayTime", "3.9");
	Set("flDecayHFRatio", "0.7");
	Set("lRoom", "-1000");
	Set("lRoomHF", "-500");
	Set("lReflections", "-1230");
	Set("flReflectionsDelay", "0.02");
	Set("lReverb", "-2");
	Set("flReverbDelay", "0.029");
	Set("flModulationTime", "1.5");
end

function Cave()
Type(SOUND_ENVIRONMENTREVERB);
	Set("ulEnvironment", "8");
	Set("flEnvironmentSize", "14.6");
	Set("flDecayTime", "2.91");
	Set("flDecayHFRatio", "1.3");
	Set("lRoom", "-1000");
	Set("lRoomHF", "0");
	Set("lReflections", "-602");
	Set("flReflectionsDelay", "0.015");
	Set("lReverb", "-302");
	Set("flReverbDelay", "0.022");
	Set("ulFlags", "31");
end
