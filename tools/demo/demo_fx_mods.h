#pragma once
// The demo's effect modifiers, in the first room of the generated level:
//  - a burst of sparks every 1.5 s whose particles are drawn as streaks
//    along their travel (a spark modifier);
//  - an emitter model (written into the data folder with the engine's own
//    savers) whose effect bone runs a fountain: particles born on the
//    vertices of its shell mesh (generator), bouncing off its lid and wall
//    bones' boxes (collider), pulled toward its magnet bone (magnet) and
//    shaken by random forces (perturbator); the collider boxes and the
//    magnet are drawn as debug shapes;
//  - ribbons on the floor behind the rear wheels of the effects' vehicle
//    (two trail effects placed at the wheels every frame) and a second
//    wheel cap thrown at the far end of its course, drawing a ribbon
//    (a thrown-model effect with a trail modifier);
//  - with -physics, ribbons behind the rear wheels of the drivable vehicle
//    and a pool of oil spreading and fading where it stands still (the
//    pool's cast down is along -y);
//  - in the second room a smoke thinned by the camera's distance (a
//    distance modifier) beside its twin without the modifier.
// Per frame the scene counts what the modifiers did (births on the shell's
// vertices, bounces, ribbon cross-sections, births of both smokes); the
// counts are logged by DemoFXModsDone and by the console command
// "demo_fxmods". "demo_fxmods_look N" holds the camera on a view of the
// scene (1 the fountain and the sparks, 2 the vehicle's course, 3 the two
// smokes, 4 behind the -physics vehicle; 0 gives it back to the flight).
class cRenderCamera;

// Registers the console commands (before the -exec lines run).
void DemoFXModsInit();
// After the flight placed the camera: the held view, if any.
void DemoFXModsCamera(cRenderCamera& camera);
// Runs after DemoFXThrowFrame (the vehicle's course).
void DemoFXModsFrame(int frame);
void DemoFXModsDone();
