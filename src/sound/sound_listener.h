#pragma once
// cListener: the ear of the 3D sound. Its position, velocity and
// orientation go to the driver's single listener; its moves through the
// world's leaves decide which environment zone is active.
//
// cEnvironmentZone: one zone of the current world with its reverb preset
// and one source per sound entry of the map; the first listener in applies
// the preset and starts the sounds, the last one out stops them.
#include "core/tab.h"
#include "sound/sound_source.h"

class cListener : public cSoundEntity
{
public:
    cListener();
    // The zone check: enters and leaves zones when the listener moved into
    // another leaf (nothing without a world).
    void Refresh(float dt) override;
    // 16 front, 17 top, 22 position, 26 velocity (each to the driver's listener).
    void Set(FLS_ENUMS id, const tVect3& value) override;
    // 7: apply the preset of the zone with that number (ignored outside the table).
    void Set(FLS_ENUMS id, float value) override;
    void Get(FLS_ENUMS id, tVect3& value) override;
    int GetType() override { return SOUND_ENTITY_LISTENER; }
    // Leaves the zone at once, forgets the leaf and moves far away.
    void Reset();

    tVect3 m_vFront;
    tVect3 m_vTop;
};

class cEnvironmentZone
{
public:
    struct tPair
    {
        int source;      // -1 none
        int prototype;   // -1 none
    };

    // n sound entries, every pair {-1, -1}.
    explicit cEnvironmentZone(int n);
    // Drops the environment in the driver.
    ~cEnvironmentZone();
    cEnvironmentZone(const cEnvironmentZone&) = delete;
    cEnvironmentZone& operator=(const cEnvironmentZone&) = delete;

    // A listener enters: the first applies the preset and plays the sources.
    void In();
    // A listener leaves: the last stops the sources (at once when immediate).
    void Out(int immediate);
    void SetParam1(float value);
    void SetParam2(float value);
    // Loads the preset by name again (on Resume); on the driver that gave
    // the preset held (the manager's m_bNewDriver clear) that one goes back.
    void Restore();

    int m_nInside;          // listeners standing in the zone
    int m_nEnvironment;     // driver environment handle, -1 none
    cTab<tPair> m_sounds;
    const char* m_szName;   // the world's text, not copied
};
