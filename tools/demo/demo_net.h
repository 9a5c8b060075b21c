#pragma once
// Networked players. "-server [port]" hosts a game on UDP (port 27100
// unless given), "-connect 127.0.0.1[:port]" joins one, "-netloop" runs a
// server and a client in this process over the loopback driver. Every
// player drives a vehicle round a circle and sends its position reliably
// once a second and unreliably every frame; the server forwards each
// client's latest position to the others (unreliably every frame, reliably
// at most once a second) and sends its own; every process draws
// the other players as boxes and logs the exchange ("demo_net: ...", each
// peer's positions at most once a second for each mode). Both ends keep the
// connection alive. A server whose UDP port another socket holds logs that
// it can not host. In a network mode frames are paced to 60 a second.
// Console commands:
// "demo_servers" asks 127.0.0.1 for server information and prints the
// answer, "demo_ping 127.0.0.1" pings a host and prints the ping text.
void DemoNetInit();
// The network work of one frame.
void DemoNetFrame(int frame);
// Between BeginFrame and EndFrame: the other players' boxes.
void DemoNetDraw();
void DemoNetDone();
