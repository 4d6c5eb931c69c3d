#pragma once
// The level-design report of a run: what the player (usually the bot) met on every level and where it
// lost eggs, summed per level number, pool, theme and road piece, written as JSON or as an HTML page
// with tables, charts and a top-down sketch of every piece's road.
//
// PlayReport holds the records and writes them; PlayRecorder is the world system that fills it by
// watching the level objects and the game's events, and never changes play.
#include <map>
#include <string>
#include <vector>

#include "flow/GameEvents.h"
#include "report/PlayAudit.h"
#include "platform/math/Maths.h"
#include "platform/core/Result.h"
#include "platform/scene/Handle.h"
#include "platform/scene/World.h"

class FollowedController;
class LevelScript;
class ThemeScriptable;

// A piece's road seen from above in the piece's own frame: x to the right, y forward, scene units.
struct PieceShape {
    std::vector<eng::Vec2> road;
    std::vector<eng::Vec2> obstacles;
};

// One placement of a piece on one level's road.
struct PieceVisit {
    std::string piece;
    // The train's head entered the piece.
    bool reached = false;
    // Seconds of play the train's head spent on it.
    double seconds = 0;
    int eggsLost = 0;
};

struct LevelRecord {
    // 1-based, as the game counts levels.
    int number = 0;
    std::string pool;
    std::string theme;
    std::string palette;
    bool ended = false;
    bool won = false;
    int eggsCollected = 0;
    int eggsLost = 0;
    double seconds = 0;
    // In road order, the start and level-end pieces included.
    std::vector<PieceVisit> pieces;
    // Index into pieces of the piece the level was lost on; -1 when won.
    int lostOn = -1;
    // The bot profile that played it ("expert", "casual").
    std::string profile = "expert";
};

// What the content says about a piece: the pools that list it, and whether every level has it.
struct PieceInfo {
    std::string path;
    std::vector<std::string> pools;
    bool fixed = false;
    PieceShape shape;
};

class PlayReport {
public:
    std::vector<LevelRecord> levels;
    std::map<std::string, PieceInfo> pieces;
    // The play audit's faults and the levels it checked, when the runs were audited.
    bool audited = false;
    int levelsAudited = 0;
    std::vector<AuditFault> faults;

    // Appends another run's levels; pieces seen there first are added.
    void Add(const PlayReport& other);
    void AddAudit(const std::vector<AuditFault>& found, int levelsChecked);
    // The report as JSON: run totals, win rates by level number, pool and theme, the pieces, the
    // slowest and hardest pieces, and every level in play order. Only ended levels count.
    std::string ToJson() const;
    // The same as a self-contained HTML page (inline SVG and CSS, nothing fetched).
    std::string ToHtml() const;
    // Writes ToHtml() or ToJson() by the file's extension, through a temporary file renamed over
    // file, so that a crash leaves either the old report or the new one.
    eng::Result<void> Write(const std::string& file) const;

    // Whether the file can take a report: a known extension in an existing, writable folder.
    static eng::Result<void> CheckTarget(const std::string& file);
    static bool IsHtml(const std::string& file);
    static bool IsJson(const std::string& file);
};

class PlayRecorder final : public eng::WorldSystem {
public:
    explicit PlayRecorder(std::string profile = "expert");
    ~PlayRecorder() override;
    PlayRecorder(const PlayRecorder&) = delete;
    PlayRecorder& operator=(const PlayRecorder&) = delete;

    void OnFrameEnd() override;
    const PlayReport& Report() const { return report_; }

private:
    void BeginLevel(LevelScript& level, FollowedController& train);
    void ReadContent();
    // An egg cracked at a world position: it counts against the piece under it.
    void OnEggCracked(const eng::Vec3& position);
    void OnLevelEnded(bool won);
    // The slot of the piece under a world position: the one with the nearest road sample.
    int PieceAt(const eng::Vec3& position) const;
    int HeadPiece() const;
    LevelRecord* Current();

    PlayReport report_;
    std::string profile_;
    GameEvents::Subscription events_;
    // A level's road was assembled this frame.
    bool levelReady_ = false;
    bool contentRead_ = false;
    eng::Ref<FollowedController> train_;
    // Per road spline (in the train's order), the slot of its piece in the current level record.
    std::vector<int> splinePiece_;
    int lastCrackPiece_ = -1;
    std::map<const ThemeScriptable*, std::string> paletteNames_;
    std::vector<std::string> themeNames_;
};
