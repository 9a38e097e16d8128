#include "resources/generator/artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace artwork {

namespace {

// Every picture must come out the same on every build, so all variety comes
// from this seeded generator (splitmix64) and from hashed lattice noise.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [low, high).
    double uniform(double low, double high) { return low + (high - low) * double(next() >> 11) * 0x1.0p-53; }
    int below(int count) { return int(next() % std::uint64_t(count)); }

private:
    std::uint64_t state_;
};

double latticeValue(int x, int y, std::uint32_t seed)
{
    std::uint32_t h = seed * 0x9E3779B9u;
    h ^= std::uint32_t(x) * 0x85EBCA6Bu;
    h = (h << 13) | (h >> 19);
    h ^= std::uint32_t(y) * 0xC2B2AE35u;
    h *= 0x27D4EB2Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return double(h & 0xFFFFFF) / double(0x1000000);
}

// Smoothly interpolated lattice noise in [0, 1).
double valueNoise(double x, double y, std::uint32_t seed)
{
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const int ix = int(fx);
    const int iy = int(fy);
    double tx = x - fx;
    double ty = y - fy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const double top = latticeValue(ix, iy, seed) * (1 - tx) + latticeValue(ix + 1, iy, seed) * tx;
    const double bottom = latticeValue(ix, iy + 1, seed) * (1 - tx) + latticeValue(ix + 1, iy + 1, seed) * tx;
    return top * (1 - ty) + bottom * ty;
}

// Several octaves of value noise, centred on 0 (roughly -0.5 .. 0.5).
double fractalNoise(double x, double y, std::uint32_t seed, int octaves)
{
    double sum = 0;
    double amplitude = 0.5;
    double total = 0;
    for (int octave = 0; octave < octaves; ++octave) {
        sum += amplitude * (valueNoise(x, y, seed + std::uint32_t(octave) * 101u) - 0.5);
        total += amplitude;
        x *= 2.03;
        y *= 2.03;
        amplitude *= 0.5;
    }
    return sum / total;
}

struct Colour {
    double r, g, b;
};

Colour mix(Colour a, Colour b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Colour scaled(Colour c, double factor)
{
    return {c.r * factor, c.g * factor, c.b * factor};
}

QRgb toRgb(Colour c)
{
    auto channel = [](double v) { return std::clamp(int(std::lround(v)), 0, 255); };
    return qRgb(channel(c.r), channel(c.g), channel(c.b));
}

QColor toQColor(Colour c, int alpha = 255)
{
    QColor colour = QColor::fromRgb(toRgb(c));
    colour.setAlpha(alpha);
    return colour;
}

// ---------------------------------------------------------------------------
// The park scene. Sun high on the left: lit faces look left, shadows fall right.

constexpr int kSceneWidth = 690;
constexpr int kSceneHeight = 404;
// Where the lawn meets the tree line at the foot of the hills.
constexpr double kLawnTop = 206;
// Vanishing height used to give the lawn texture its perspective.
constexpr double kPerspectiveHorizon = 192;

const Colour kSkyTop{52, 112, 196};
const Colour kSkyHorizon{178, 210, 236};
const Colour kHaze{170, 198, 214};

double farRidge(double x)
{
    return 146 + 13 * std::sin(x * 0.0105 + 0.6) + 7 * std::sin(x * 0.031 + 2.2)
        + 10 * fractalNoise(x * 0.02, 0.5, 11, 4);
}

double middleRidge(double x)
{
    return 176 + 9 * std::sin(x * 0.0142 + 2.8) + 5 * std::sin(x * 0.043 + 0.4)
        + 8 * fractalNoise(x * 0.03, 3.5, 23, 4);
}

// Top of the band of broad-leaved trees standing where the lawn begins.
double treeLineTop(double x)
{
    const double crowns = std::abs(std::sin(x * 0.09 + 3 * valueNoise(x * 0.02, 0, 37)));
    return kLawnTop - 5 - 9 * crowns - 8 * valueNoise(x * 0.035, 1.5, 41);
}

double flowerBedTop(double x)
{
    return 348 + 5 * std::sin(x * 0.017 + 1.1) + 3 * fractalNoise(x * 0.05, 7.5, 53, 3);
}

Colour skyAt(int x, int y)
{
    const double t = std::pow(std::clamp(y / 196.0, 0.0, 1.0), 2.4);
    Colour sky = mix(kSkyTop, kSkyHorizon, t);
    // The sun is out of frame to the upper left: the sky pales towards it.
    const double dx = (x + 120) / 520.0;
    const double dy = (y + 140) / 360.0;
    const double glow = std::exp(-(dx * dx + dy * dy) * 1.6);
    return mix(sky, Colour{205, 225, 245}, 0.35 * glow);
}

Colour hillAt(int x, int y, double ridge, const Colour& near, const Colour& far, double haze, std::uint32_t seed,
              double roughness)
{
    const double depth = std::clamp((y - ridge) / 40.0, 0.0, 1.0);
    Colour base = mix(far, near, depth);
    // Woods on the slopes: blotches of darker and lighter crowns.
    const double woods = fractalNoise(x * 0.11, y * 0.2, seed, 4);
    const double crowns = valueNoise(x * 0.45, y * 0.6, seed + 7) - 0.5;
    base = scaled(base, 1 + roughness * (woods + 0.3 * crowns));
    return mix(base, kHaze, haze);
}

Colour lawnAt(int x, int y)
{
    const double depth = std::clamp((y - kLawnTop) / (kSceneHeight - kLawnTop), 0.0, 1.0);
    // Ground coordinates: distance grows as the row nears the horizon.
    const double distance = 60.0 / std::max(1.0, y - kPerspectiveHorizon);
    const double groundX = (x - kSceneWidth / 2.0) * distance;
    const double groundZ = distance * 60.0;

    Colour grass = mix(Colour{128, 160, 78}, Colour{58, 124, 38}, std::pow(depth, 0.7));
    const double patches = fractalNoise(groundX * 0.06, groundZ * 0.12, 61, 4);
    const double tufts = fractalNoise(groundX * 0.6, groundZ * 0.9, 67, 2);
    // Near blades read as fine vertical streaks.
    const double blades = valueNoise(x * 0.9, y * 0.22, 71) - 0.5;
    const double grain = latticeValue(x, y, 73) - 0.5;
    double light = 1 + 0.28 * patches + 0.12 * tufts + (0.05 + 0.16 * depth) * blades + 0.07 * grain;
    // Dry, yellower patches here and there.
    const double dry = std::clamp((valueNoise(groundX * 0.04, groundZ * 0.08, 79) - 0.62) * 3, 0.0, 1.0);
    grass = mix(grass, Colour{150, 156, 80}, dry * 0.45);
    grass = scaled(grass, light);

    // A gravel path winding back from the flower bed and fading out in the grass.
    const double along = std::clamp((y - kLawnTop) / 140.0, 0.0, 1.0);
    const double pathCentre = 352 - 70 * std::pow(along, 1.3) + 4 * std::sin(y * 0.05);
    const double pathHalfWidth = 0.15 * (y - kPerspectiveHorizon);
    const double fromEdge = pathHalfWidth - std::abs(x - pathCentre) + 2 * (valueNoise(x * 0.3, y * 0.3, 127) - 0.5);
    const double fade = std::clamp((y - 222) / 30.0, 0.0, 1.0);
    if (fromEdge > -1 && fade > 0) {
        Colour gravel = scaled(Colour{198, 184, 152}, 1 + 0.1 * patches + 0.22 * (latticeValue(x, y, 131) - 0.5)
                                                          + 0.1 * (valueNoise(x * 0.5, y * 0.8, 137) - 0.5));
        // Worn darker where the grass meets it.
        gravel = scaled(gravel, 0.86 + 0.14 * std::clamp(fromEdge / 3.0, 0.0, 1.0));
        grass = mix(grass, gravel, std::clamp(fromEdge + 1, 0.0, 1.0) * fade);
    }
    // Distant grass fades into the haze.
    return mix(grass, kHaze, 0.22 * (1 - depth) * (1 - depth));
}

// The backdrop in layers from the back: sky, far hills, wooded hills, the
// tree line and the lawn. Each layer starts at its own top edge per column.
enum class Layer { Sky, FarHills, Hills, TreeLine, Lawn };

Colour layerColour(Layer layer, int x, int y, double top)
{
    switch (layer) {
    case Layer::Sky: {
        const Colour sky = skyAt(x, y);
        // A faint film noise keeps the gradient from banding.
        return scaled(sky, 1 + 0.012 * (latticeValue(x, y, 103) - 0.5));
    }
    case Layer::FarHills: return hillAt(x, y, top, Colour{104, 132, 162}, Colour{134, 158, 188}, 0.1, 101, 0.08);
    case Layer::Hills: return hillAt(x, y, top, Colour{58, 94, 78}, Colour{92, 124, 118}, 0.18, 97, 0.3);
    case Layer::TreeLine: {
        // Broad-leaved trees: rounded crowns lit from above.
        const double shade = fractalNoise(x * 0.25, y * 0.35, 83, 3);
        const double leaves = latticeValue(x, y, 89) - 0.5;
        const double fromTop = std::clamp((y - top) / 10.0, 0.0, 1.0);
        const Colour crown = mix(Colour{70, 112, 58}, Colour{34, 66, 36}, fromTop);
        return mix(scaled(crown, 1 + 0.45 * shade + 0.12 * leaves), kHaze, 0.2);
    }
    case Layer::Lawn: return lawnAt(x, y);
    }
    return {};
}

void paintLandscape(QImage& image)
{
    constexpr Layer kLayers[] = {Layer::Sky, Layer::FarHills, Layer::Hills, Layer::TreeLine, Layer::Lawn};
    for (int x = 0; x < kSceneWidth; ++x) {
        const double tops[] = {-1, farRidge(x), middleRidge(x), treeLineTop(x), kLawnTop + 0.6 * std::sin(x * 0.05)};
        for (int y = 0; y < kSceneHeight; ++y) {
            // The front-most layer that has started at or above this row's
            // lower edge; where its top edge crosses the pixel, blend in the
            // layer behind by the uncovered part.
            int front = 0;
            for (int i = 1; i < 5; ++i)
                if (tops[i] < y + 1)
                    front = i;
            Colour colour = layerColour(kLayers[front], x, y, tops[front]);
            const double covered = std::min(1.0, y + 1 - tops[front]);
            if (covered < 1) {
                int behind = 0;
                for (int i = 1; i < front; ++i)
                    if (tops[i] < y + 1)
                        behind = i;
                colour = mix(layerColour(kLayers[behind], x, y, tops[behind]), colour, covered);
            }
            reinterpret_cast<QRgb*>(image.scanLine(y))[x] = toRgb(colour);
        }
    }
}

// How big things look at a ground row: 1 at the front of the lawn.
double scaleAt(double baseY)
{
    return std::clamp((baseY - kPerspectiveHorizon) / (340 - kPerspectiveHorizon), 0.05, 1.2);
}

// Atmosphere: far objects lose contrast towards the haze.
Colour distanced(Colour c, double baseY)
{
    return mix(c, kHaze, 0.35 * std::pow(1 - std::clamp(scaleAt(baseY), 0.0, 1.0), 2));
}

void paintGroundShadow(QPainter& painter, double x, double y, double rx, double ry, int alpha)
{
    QRadialGradient gradient(QPointF(0, 0), 1);
    gradient.setColorAt(0, QColor(10, 40, 5, alpha));
    gradient.setColorAt(0.7, QColor(10, 40, 5, alpha * 3 / 4));
    gradient.setColorAt(1, QColor(10, 40, 5, 0));
    painter.save();
    painter.translate(x, y);
    painter.scale(rx, ry);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(QPointF(0, 0), 1, 1);
    painter.restore();
}

struct Tree {
    double x;
    double baseY;
    double height;
    double spread;  // crown half width over height
    Colour foliage;
};

void paintPine(QPainter& painter, Random& random, const Tree& pine)
{
    const double h = pine.height;
    const double halfWidth = h * pine.spread;
    paintGroundShadow(painter, pine.x + h * 0.22, pine.baseY + h * 0.012, h * 0.36, std::max(2.0, h * 0.05), 120);

    // Trunk, darker on the shaded side.
    const double trunkHalf = std::max(0.8, h * 0.028);
    const double trunkTop = pine.baseY - h * 0.3;
    QLinearGradient bark(pine.x - trunkHalf, 0, pine.x + trunkHalf, 0);
    bark.setColorAt(0, toQColor(distanced(Colour{118, 84, 56}, pine.baseY)));
    bark.setColorAt(1, toQColor(distanced(Colour{56, 38, 26}, pine.baseY)));
    painter.setPen(Qt::NoPen);
    painter.setBrush(bark);
    painter.drawRect(QRectF(pine.x - trunkHalf, trunkTop, 2 * trunkHalf, pine.baseY - trunkTop + 0.5));

    const int tiers = 6 + int(h / 28) + random.below(3);
    const double crownTop = pine.baseY - h;
    const double crownBottom = pine.baseY - h * 0.13;
    const double crownHeight = crownBottom - crownTop;
    const Colour lit = distanced(scaled(pine.foliage, 1.5), pine.baseY);
    const Colour body = distanced(pine.foliage, pine.baseY);
    const Colour shaded = distanced(scaled(pine.foliage, 0.48), pine.baseY);

    // Lower tiers first: the branches above droop over the ones below and
    // shade them.
    QPainterPath crownBelow;
    for (int tier = tiers - 1; tier >= 0; --tier) {
        const double upper = crownTop + crownHeight * (tier == 0 ? 0.0 : (tier - 1.1) / tiers);
        const double lower = crownTop + crownHeight * (tier + 1.0) / tiers;
        const double tierHeight = lower - upper;
        const double reach = halfWidth * std::pow((tier + 1.0) / tiers, 0.8) * random.uniform(0.82, 1.12);
        const double centre = pine.x + random.uniform(-0.025, 0.025) * h * (tier + 1.0) / tiers;

        QPolygonF outline;
        outline << QPointF(pine.x, upper);
        outline << QPointF(centre + reach * random.uniform(0.45, 0.6), upper + tierHeight * 0.5);
        // The ragged hem of branch tips, from right to left; the ends droop.
        double t = 0;
        bool tip = true;
        while (t < 1) {
            const double x = centre + reach * (1 - 2 * t);
            const double droop = tierHeight * 0.22 * std::pow(std::abs(1 - 2 * t), 2);
            const double notch = tip ? random.uniform(0, 0.05) : random.uniform(0.08, 0.2);
            outline << QPointF(x, lower + droop - tierHeight * (notch + 0.1));
            t += std::max(0.04, random.uniform(1.5, 3.5) / std::max(1.0, reach));
            tip = !tip;
        }
        outline << QPointF(centre - reach, lower + tierHeight * 0.1);
        outline << QPointF(centre - reach * random.uniform(0.45, 0.6), upper + tierHeight * 0.5);

        QPainterPath tierPath;
        tierPath.addPolygon(outline);
        tierPath.closeSubpath();

        // Shadow of this tier on the branches below it.
        if (!crownBelow.isEmpty()) {
            painter.save();
            painter.setClipPath(crownBelow);
            painter.setBrush(toQColor(scaled(shaded, 0.6), 120));
            painter.drawPath(tierPath.translated(tierHeight * 0.12, tierHeight * 0.28));
            painter.restore();
        }

        QLinearGradient light(centre - reach, upper, centre + reach, lower);
        light.setColorAt(0, toQColor(lit));
        light.setColorAt(0.45, toQColor(body));
        light.setColorAt(1, toQColor(shaded));
        painter.setBrush(light);
        painter.drawPath(tierPath);

        // Needle clusters: short strokes fanning out and down, lighter on
        // the sunny side and along the upper surface of the branches.
        painter.save();
        painter.setClipPath(tierPath);
        const int clusters = int(reach * tierHeight * 0.6) + 4;
        const double strokeWidth = std::max(0.6, h * 0.007);
        for (int i = 0; i < clusters; ++i) {
            const double cx = centre + random.uniform(-reach, reach);
            const double cy = random.uniform(upper, lower + tierHeight * 0.2);
            const double side = (cx - centre) / std::max(1.0, reach);
            const double height = (cy - upper) / tierHeight;
            const bool sunny = random.uniform(0, 1) < 0.55 - 0.45 * side - 0.25 * height;
            const Colour tone = sunny ? scaled(lit, random.uniform(0.95, 1.25)) : scaled(shaded, random.uniform(0.6, 1.15));
            painter.setPen(QPen(toQColor(tone, 160), strokeWidth));
            const double len = std::max(1.2, h * 0.028) * random.uniform(0.5, 1.4);
            const double spread = side + random.uniform(-0.5, 0.5);
            painter.drawLine(QPointF(cx, cy), QPointF(cx + len * spread, cy + len * random.uniform(0.3, 0.7)));
        }
        painter.restore();
        painter.setPen(Qt::NoPen);
        crownBelow = crownBelow.united(tierPath);
    }
}

// A broad-leaved tree: a trunk and a rounded crown built from clumps of
// leaves, lit from the upper left.
void paintLeafyTree(QPainter& painter, Random& random, const Tree& tree)
{
    const double h = tree.height;
    const double crownRadius = h * tree.spread;
    const QPointF crown(tree.x, tree.baseY - h + crownRadius * 0.95);
    paintGroundShadow(painter, tree.x + h * 0.2, tree.baseY + h * 0.01, h * 0.42, std::max(2.0, h * 0.07), 120);

    const double trunkHalf = std::max(0.8, h * 0.035);
    QLinearGradient bark(tree.x - trunkHalf, 0, tree.x + trunkHalf, 0);
    bark.setColorAt(0, toQColor(distanced(Colour{112, 90, 70}, tree.baseY)));
    bark.setColorAt(1, toQColor(distanced(Colour{52, 40, 30}, tree.baseY)));
    painter.setPen(Qt::NoPen);
    painter.setBrush(bark);
    painter.drawPolygon(QPolygonF({QPointF(tree.x - trunkHalf * 1.4, tree.baseY), QPointF(tree.x + trunkHalf * 1.4, tree.baseY),
                                   QPointF(tree.x + trunkHalf * 0.8, crown.y()), QPointF(tree.x - trunkHalf * 0.8, crown.y())}));

    const Colour lit = distanced(scaled(tree.foliage, 1.32), tree.baseY);
    const Colour body = distanced(tree.foliage, tree.baseY);
    const Colour shaded = distanced(scaled(tree.foliage, 0.5), tree.baseY);
    // Shaded clumps at the back, then mid tones, then the sunlit tops.
    const struct {
        Colour colour;
        int count;
        double shift;
        double size;
    } passes[] = {{shaded, 26, 0.1, 0.42}, {body, 40, -0.04, 0.3}, {lit, 26, -0.22, 0.18}};
    for (const auto& pass : passes) {
        for (int i = 0; i < pass.count; ++i) {
            const double angle = random.uniform(0, 2 * std::numbers::pi);
            const double distance = std::sqrt(random.uniform(0, 1)) * crownRadius * 0.72;
            const QPointF at = crown + QPointF(std::cos(angle) * distance + pass.shift * crownRadius,
                                               std::sin(angle) * distance * 0.9 + pass.shift * crownRadius);
            const double r = crownRadius * pass.size * random.uniform(0.7, 1.2);
            painter.setBrush(toQColor(scaled(pass.colour, random.uniform(0.9, 1.1))));
            painter.drawEllipse(at, r, r * 0.9);
        }
    }
    // Leaf texture across the crown.
    for (int i = 0; i < int(crownRadius * crownRadius * 1.2) + 10; ++i) {
        const double angle = random.uniform(0, 2 * std::numbers::pi);
        const double distance = std::sqrt(random.uniform(0, 1)) * crownRadius;
        const QPointF at = crown + QPointF(std::cos(angle) * distance, std::sin(angle) * distance * 0.9);
        const bool sunny = std::cos(angle) + std::sin(angle) < random.uniform(-1.2, 0.6);
        painter.setBrush(toQColor(sunny ? lit : shaded, 110));
        painter.drawEllipse(at, std::max(0.6, h * 0.012), std::max(0.5, h * 0.01));
    }
}

// Parallelogram for a flat board seen from the front and a little above:
// `depth` goes back (up the picture) and slightly right.
QPolygonF boardOutline(double left, double frontY, double length, double depth)
{
    const double skew = depth * 0.35;
    return QPolygonF({QPointF(left, frontY), QPointF(left + length, frontY),
                      QPointF(left + length + skew, frontY - depth), QPointF(left + skew, frontY - depth)});
}

void paintPlanks(QPainter& painter, Random& random, const QPolygonF& top, const Colour& wood, int planks, double scale)
{
    QLinearGradient light(top.boundingRect().topLeft(), top.boundingRect().bottomRight());
    light.setColorAt(0, toQColor(scaled(wood, 1.18)));
    light.setColorAt(1, toQColor(scaled(wood, 0.92)));
    painter.setPen(Qt::NoPen);
    painter.setBrush(light);
    painter.drawPolygon(top);
    // Gaps between the planks and a little grain.
    painter.setPen(QPen(toQColor(scaled(wood, 0.55), 200), std::max(0.5, 0.8 * scale)));
    for (int i = 1; i < planks; ++i) {
        const double t = double(i) / planks;
        painter.drawLine(top[0] + (top[3] - top[0]) * t, top[1] + (top[2] - top[1]) * t);
    }
    painter.setPen(QPen(toQColor(scaled(wood, 0.8), 90), std::max(0.4, 0.5 * scale)));
    for (int i = 0; i < planks * 3; ++i) {
        const double t = random.uniform(0.05, 0.95);
        const double a = random.uniform(0.0, 0.7);
        const QPointF from = top[0] + (top[3] - top[0]) * t;
        const QPointF to = top[1] + (top[2] - top[1]) * t;
        painter.drawLine(from + (to - from) * a, from + (to - from) * (a + random.uniform(0.1, 0.3)));
    }
}

void paintEdge(QPainter& painter, const QPolygonF& top, double thickness, const Colour& wood)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(scaled(wood, 0.62)));
    painter.drawPolygon(QPolygonF({top[0], top[1], top[1] + QPointF(0, thickness), top[0] + QPointF(0, thickness)}));
    painter.setBrush(toQColor(scaled(wood, 0.45)));
    painter.drawPolygon(QPolygonF({top[1], top[2], top[2] + QPointF(0, thickness), top[1] + QPointF(0, thickness)}));
}

void paintLeg(QPainter& painter, QPointF from, QPointF to, double width, const Colour& colour)
{
    painter.setPen(QPen(toQColor(colour), width, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(from, to);
}

// A wooden picnic table with a bench on each long side; (x, baseY) is the
// front left foot.
void paintPicnicTable(QPainter& painter, Random& random, double x, double baseY)
{
    const double s = scaleAt(baseY);
    const Colour wood = distanced(Colour{156, 106, 64}, baseY);
    const Colour legWood = scaled(wood, 0.58);
    const double length = 120 * s;
    const double tableDepth = 30 * s;
    const double benchDepth = 11 * s;
    const double tableHeight = 36 * s;
    const double benchHeight = 20 * s;
    const double thickness = std::max(1.0, 3.2 * s);
    const double legWidth = std::max(1.0, 3.5 * s);

    paintGroundShadow(painter, x + length * 0.62, baseY - tableDepth * 0.55, length * 0.62, tableDepth * 0.85, 110);

    // Far bench, then the A-frame legs, the top, and the near bench.
    const QPolygonF farBench = boardOutline(x + 12.6 * s, baseY - 44 * s - benchHeight, length, benchDepth);
    paintPlanks(painter, random, farBench, scaled(wood, 0.9), 2, s);
    paintEdge(painter, farBench, thickness, scaled(wood, 0.9));

    const QPolygonF top = boardOutline(x + 7 * s, baseY - 17 * s - tableHeight, length, tableDepth);
    for (double end : {0.12, 0.88}) {
        const QPointF centre = top[0] + (top[1] - top[0]) * end + (top[3] - top[0]) * 0.5 + QPointF(0, thickness);
        paintLeg(painter, centre, QPointF(centre.x() - 9 * s, baseY), legWidth, legWood);
        paintLeg(painter, centre, QPointF(centre.x() + 12 * s, baseY - 32 * s), legWidth, scaled(legWood, 0.8));
        // Cross bar carrying the benches.
        paintLeg(painter, QPointF(centre.x() - 8 * s, baseY - 14 * s), QPointF(centre.x() + 14 * s, baseY - 46 * s),
                 std::max(0.8, 2.5 * s), scaled(legWood, 0.9));
    }
    paintPlanks(painter, random, top, wood, 4, s);
    paintEdge(painter, top, thickness, wood);

    const QPolygonF nearBench = boardOutline(x, baseY - benchHeight, length, benchDepth);
    for (double end : {0.1, 0.9}) {
        const QPointF foot = nearBench[0] + (nearBench[1] - nearBench[0]) * end;
        paintLeg(painter, foot + QPointF(0, thickness), QPointF(foot.x(), baseY), legWidth * 0.8, legWood);
    }
    paintPlanks(painter, random, nearBench, wood, 2, s);
    paintEdge(painter, nearBench, thickness, wood);
}

// A park bench with a slatted back rest and dark iron ends; (x, baseY) is
// the front left foot.
void paintBench(QPainter& painter, Random& random, double x, double baseY)
{
    const double s = scaleAt(baseY);
    const Colour wood = distanced(Colour{142, 92, 52}, baseY);
    const Colour iron = distanced(Colour{40, 42, 44}, baseY);
    const double length = 95 * s;
    const double seatHeight = 19 * s;
    const double seatDepth = 12 * s;
    const double slat = std::max(1.0, 3.4 * s);

    paintGroundShadow(painter, x + length * 0.6, baseY - seatDepth * 0.3, length * 0.6, seatDepth * 0.9, 110);

    const QPolygonF seat = boardOutline(x, baseY - seatHeight, length, seatDepth);
    // Back rest: two slats above the rear edge of the seat.
    for (int i = 0; i < 2; ++i) {
        const double y = seat[3].y() - (7 + 8 * i) * s;
        const QPolygonF back({QPointF(seat[3].x() + 2 * s * i, y), QPointF(seat[2].x() + 2 * s * i, y),
                              QPointF(seat[2].x() + 2 * s * i, y + slat * 1.6), QPointF(seat[3].x() + 2 * s * i, y + slat * 1.6)});
        paintPlanks(painter, random, back, scaled(wood, 0.95), 1, s);
    }
    for (double end : {0.04, 0.96}) {
        const QPointF front = seat[0] + (seat[1] - seat[0]) * end;
        const QPointF rear = seat[3] + (seat[2] - seat[3]) * end;
        const double w = std::max(1.0, 2.6 * s);
        paintLeg(painter, rear + QPointF(0, -17 * s), rear + QPointF(0, seatHeight), w, scaled(iron, 0.8));
        paintLeg(painter, front, QPointF(front.x(), baseY), w, iron);
        paintLeg(painter, front + QPointF(0, -1), rear + QPointF(0, -1), w, iron);
    }
    paintPlanks(painter, random, seat, wood, 3, s);
    paintEdge(painter, seat, slat * 0.8, wood);
}

void paintFlowerBed(QImage& image, Random& random)
{
    // Dark soil and foliage under the flowers, with the edge of the bed
    // slightly raised against the lawn.
    for (int y = 300; y < kSceneHeight; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kSceneWidth; ++x) {
            const double top = flowerBedTop(x);
            if (y < top)
                continue;
            const double inBed = std::clamp((y - top) / 50.0, 0.0, 1.0);
            const double mottle = fractalNoise(x * 0.2, y * 0.25, 107, 3);
            Colour c = mix(Colour{44, 70, 26}, Colour{30, 56, 22}, inBed);
            c = scaled(c, 1 + 0.6 * mottle + 0.15 * (latticeValue(x, y, 109) - 0.5));
            if (y - top < 2.5)
                c = mix(c, Colour{78, 58, 38}, 0.7);  // soil showing at the edge
            line[x] = toRgb(c);
        }
    }

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A low edging of field stones between lawn and bed.
    for (double x = -6; x < kSceneWidth + 6;) {
        const double width = random.uniform(9, 15);
        const double height = random.uniform(4.5, 6.5);
        const QPointF centre(x + width / 2, flowerBedTop(x + width / 2) + 0.5);
        const Colour stone = scaled(Colour{172, 166, 152}, random.uniform(0.85, 1.1));
        paintGroundShadow(painter, centre.x() + 2, centre.y() + height * 0.35, width * 0.6, height * 0.5, 140);
        QRadialGradient light(centre + QPointF(-width * 0.2, -height * 0.35), width * 0.6);
        light.setColorAt(0, toQColor(scaled(stone, 1.15)));
        light.setColorAt(1, toQColor(scaled(stone, 0.62)));
        painter.setBrush(light);
        painter.drawRoundedRect(QRectF(centre.x() - width / 2, centre.y() - height / 2, width, height),
                                height * 0.45, height * 0.45);
        x += width + random.uniform(0.3, 1.5);
    }
    // Leaves.
    for (int i = 0; i < 2600; ++i) {
        const double x = random.uniform(-5, kSceneWidth + 5);
        const double top = flowerBedTop(x);
        const double y = random.uniform(top + 2, kSceneHeight + 4);
        const double size = 1.5 + 3.5 * std::clamp((y - top) / 55.0, 0.0, 1.0);
        const Colour leaf = scaled(Colour{60, 110, 40}, random.uniform(0.55, 1.25));
        painter.save();
        painter.translate(x, y);
        painter.rotate(random.uniform(-70, 70));
        painter.setBrush(toQColor(leaf));
        painter.drawEllipse(QPointF(0, 0), size * 0.55, size * 1.3);
        painter.restore();
    }

    struct Bloom {
        double x, y;
    };
    std::vector<Bloom> blooms;
    for (int i = 0; i < 2300; ++i) {
        const double x = random.uniform(-5, kSceneWidth + 5);
        const double top = flowerBedTop(x);
        blooms.push_back({x, random.uniform(top + 1, kSceneHeight + 4)});
    }
    std::sort(blooms.begin(), blooms.end(), [](const Bloom& a, const Bloom& b) { return a.y < b.y; });

    const Colour petals[] = {
        {212, 22, 36}, {232, 44, 52}, {190, 16, 40},    // reds
        {244, 140, 176}, {236, 104, 150}, {250, 182, 206},  // pinks
    };
    for (const Bloom& bloom : blooms) {
        const double nearness = std::clamp((bloom.y - flowerBedTop(bloom.x)) / 55.0, 0.0, 1.0);
        const double radius = (1.4 + 3.2 * nearness) * random.uniform(0.8, 1.2);
        // Reds and pinks come in drifts rather than evenly mixed.
        const bool pink = valueNoise(bloom.x * 0.025, 0.5, 113) + random.uniform(-0.25, 0.25) > 0.5;
        const Colour petal = scaled(petals[(pink ? 3 : 0) + random.below(3)], random.uniform(0.88, 1.08));
        const int count = 5;
        const double turn = random.uniform(0, 2 * std::numbers::pi);
        for (int p = 0; p < count; ++p) {
            const double angle = turn + p * 2 * std::numbers::pi / count;
            const QPointF at(bloom.x + std::cos(angle) * radius * 0.55, bloom.y + std::sin(angle) * radius * 0.42);
            // Petals facing the sun are brighter.
            const double light = 1.0 + 0.18 * (-std::cos(angle) - std::sin(angle)) * 0.5;
            painter.setBrush(toQColor(scaled(petal, light)));
            painter.drawEllipse(at, radius * 0.55, radius * 0.45);
        }
        painter.setBrush(toQColor(pink ? Colour{250, 226, 120} : Colour{120, 20, 26}));
        painter.drawEllipse(QPointF(bloom.x, bloom.y), radius * 0.22, radius * 0.18);
    }
}

}  // namespace

QImage defaultPicture()
{
    QImage image(kSceneWidth, kSceneHeight, QImage::Format_RGB32);
    paintLandscape(image);

    Random random(0x70A4C0DEull);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    // Everything standing on the lawn, drawn from the back to the front.
    struct Item {
        enum Kind { PineTree, LeafyTree, PicnicTable, ParkBench } kind;
        Tree place;  // furniture uses only x and baseY
    };
    const Colour pineGreen{30, 76, 42};
    const Colour spruceBlue{34, 74, 70};
    const Colour freshGreen{50, 92, 40};
    std::vector<Item> items = {
        // Far row along the tree line; low where the caption sits by default.
        {Item::PineTree, {18, 214, 58, 0.24, spruceBlue}},
        {Item::PineTree, {52, 212, 46, 0.22, pineGreen}},
        {Item::PineTree, {118, 211, 34, 0.25, freshGreen}},
        {Item::PineTree, {208, 212, 40, 0.23, spruceBlue}},
        {Item::PineTree, {262, 216, 62, 0.22, pineGreen}},
        {Item::PineTree, {292, 213, 48, 0.25, freshGreen}},
        {Item::PineTree, {342, 214, 56, 0.23, spruceBlue}},
        {Item::PineTree, {458, 215, 64, 0.22, pineGreen}},
        {Item::PineTree, {488, 212, 44, 0.24, freshGreen}},
        {Item::PineTree, {566, 216, 70, 0.22, spruceBlue}},
        {Item::PineTree, {602, 213, 50, 0.25, pineGreen}},
        {Item::PineTree, {676, 215, 60, 0.23, freshGreen}},
        {Item::LeafyTree, {160, 226, 52, 0.36, Colour{62, 104, 40}}},
        {Item::LeafyTree, {396, 222, 58, 0.38, Colour{70, 108, 38}}},
        {Item::LeafyTree, {622, 224, 62, 0.36, Colour{58, 98, 42}}},
        // Middle distance.
        {Item::PineTree, {74, 246, 104, 0.25, pineGreen}},
        {Item::PineTree, {318, 238, 92, 0.24, freshGreen}},
        {Item::PineTree, {418, 232, 82, 0.25, spruceBlue}},
        {Item::PineTree, {640, 252, 128, 0.24, pineGreen}},
        // Near trees framing the scene.
        {Item::PineTree, {8, 318, 250, 0.23, spruceBlue}},
        {Item::PineTree, {538, 300, 214, 0.24, pineGreen}},
        {Item::PicnicTable, {152, 280, 0, 0, {}}},
        {Item::PicnicTable, {372, 314, 0, 0, {}}},
        {Item::PicnicTable, {470, 250, 0, 0, {}}},
        {Item::ParkBench, {242, 246, 0, 0, {}}},
        {Item::ParkBench, {588, 332, 0, 0, {}}},
    };
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.place.baseY < b.place.baseY; });

    for (const Item& item : items) {
        switch (item.kind) {
        case Item::PineTree: paintPine(painter, random, item.place); break;
        case Item::LeafyTree: paintLeafyTree(painter, random, item.place); break;
        case Item::PicnicTable: paintPicnicTable(painter, random, item.place.x, item.place.baseY); break;
        case Item::ParkBench: paintBench(painter, random, item.place.x, item.place.baseY); break;
        }
    }

    painter.end();
    paintFlowerBed(image, random);
    return image;
}

// ---------------------------------------------------------------------------

QImage colourGlyph()
{
    // Corners: the outermost row and column 19 win everywhere, then the white
    // highlight of row and column 0, then the grey shadow of row and column 18.
    // So (0, 19) and (19, 0) are the face colour, (0, 18) and (18, 0) white and
    // (18, 18) grey, as a raised edge is drawn.
    const QRgb face = qRgb(212, 208, 200);
    const QRgb squares[3][3] = {
        {qRgb(255, 0, 0), qRgb(255, 255, 0), qRgb(0, 0, 255)},
        {qRgb(128, 128, 128), qRgb(255, 255, 255), qRgb(0, 0, 0)},
        {qRgb(0, 255, 0), qRgb(0, 255, 255), qRgb(255, 0, 255)},
    };
    QImage image(20, 20, QImage::Format_RGB32);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            QRgb colour;
            if (x == 19 || y == 19)
                colour = face;
            else if (x == 0 || y == 0)
                colour = qRgb(255, 255, 255);
            else if (x == 18 || y == 18)
                colour = qRgb(128, 128, 128);
            else if (x % 6 == 0 || y % 6 == 0)
                colour = qRgb(0, 0, 0);  // the lines between the squares
            else
                colour = squares[y / 6][x / 6];
            image.setPixel(x, y, colour);
        }
    }
    return image;
}

namespace {

// Small pictures with a one-bit mask: drawn without antialiasing so every
// pixel is either fully opaque or fully transparent.
QImage transparentCanvas(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

bool insideSlantedRing(double x, double y)
{
    const double u = (x - 8) + (y - 8) * 0.28;
    const double v = y - 8;
    const double outer = (u / 5.6) * (u / 5.6) + (v / 7.4) * (v / 7.4);
    const double inner = (u / 2.2) * (u / 2.2) + (v / 4.0) * (v / 4.0);
    return outer <= 1 && inner > 1;
}

// The raster-font mark: a slanted "O" as a bevelled teal ring, lit from the
// upper left.
QImage rasterFontIcon()
{
    QImage image = transparentCanvas(16);
    auto covered = [](int px, int py) {
        if (px < 0 || py < 0 || px > 15 || py > 15)
            return false;
        int hits = 0;
        for (int sy = 0; sy < 4; ++sy)
            for (int sx = 0; sx < 4; ++sx)
                hits += insideSlantedRing(px + (sx + 0.5) / 4, py + (sy + 0.5) / 4);
        return hits >= 8;
    };
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            if (!covered(x, y))
                continue;
            const double u = (x + 0.5 - 8) + (y + 0.5 - 8) * 0.28;
            const double v = y + 0.5 - 8;
            const double radial = std::sqrt((u / 5.6) * (u / 5.6) + (v / 7.4) * (v / 7.4));
            const bool edge = !covered(x + 1, y) || !covered(x, y + 1) || !covered(x - 1, y) || !covered(x, y - 1);
            const bool outerEdge = edge && radial > 0.75;
            const bool innerEdge = edge && !outerEdge;
            // Which way this part of the ring faces: towards the light or away.
            const double facing = -(u + v);
            QRgb colour = qRgb(0, 128, 128);
            if (outerEdge)
                colour = facing > 0 ? qRgb(192, 192, 192) : qRgb(0, 0, 0);
            else if (innerEdge)
                colour = facing > 0 ? qRgb(128, 128, 128) : qRgb(192, 192, 192);
            image.setPixel(x, y, colour);
        }
    }
    return image;
}

// A serif capital "T" in a 10 x 11 cell whose top-left is (left, top).
void paintSerifT(QPainter& painter, int left, int top, const QColor& colour)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRect(left, top, 10, 2);          // cross bar
    painter.drawRect(left, top + 2, 1, 2);       // left serif
    painter.drawRect(left + 9, top + 2, 1, 2);   // right serif
    painter.drawRect(left + 4, top + 2, 2, 8);   // stem
    painter.drawRect(left + 2, top + 10, 6, 1);  // foot
    painter.drawRect(left + 3, top + 9, 4, 1);   // bracket above the foot
}

QImage trueTypeFontIcon()
{
    QImage image = transparentCanvas(16);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    paintSerifT(painter, 0, 0, QColor(0, 153, 153));
    paintSerifT(painter, 6, 5, QColor(153, 0, 153));
    return image;
}

}  // namespace

QImage fontTypeIcon(int index)
{
    return index == 0 ? rasterFontIcon() : trueTypeFontIcon();
}

namespace {

// The application icon's sixteen colours.
enum IconColour {
    Outline,
    FrameDark,
    Frame,
    FrameLight,
    SkyHigh,
    SkyLow,
    Sun,
    Hill,
    HillDark,
    Pine,
    Bar,
    Text,
    Flower,
    Mat,
    Shade,
    Lawn,
    IconColourCount
};

const QRgb kIconPalette[IconColourCount] = {
    qRgb(40, 24, 12),     // Outline
    qRgb(122, 72, 30),    // FrameDark
    qRgb(186, 124, 52),   // Frame
    qRgb(236, 188, 104),  // FrameLight
    qRgb(62, 128, 214),   // SkyHigh
    qRgb(146, 196, 242),  // SkyLow
    qRgb(255, 222, 70),   // Sun
    qRgb(92, 150, 110),   // Hill
    qRgb(58, 110, 84),    // HillDark
    qRgb(24, 84, 44),     // Pine
    qRgb(28, 36, 92),     // Bar
    qRgb(255, 255, 255),  // Text
    qRgb(226, 40, 60),    // Flower
    qRgb(246, 238, 214),  // Mat
    qRgb(90, 90, 96),     // Shade
    qRgb(96, 176, 62),    // Lawn
};

// The application icon's figure on its 32 x 32 grid, in whole grid squares
// only, so that a painter scaled by a whole number draws it just as crisp.
void paintApplicationIcon(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    auto fill = [&](int x, int y, int w, int h, IconColour colour) {
        painter.fillRect(x, y, w, h, QColor::fromRgb(kIconPalette[colour]));
    };

    // Shadow of the frame, then the frame: lit top and left, dark bottom and right.
    fill(3, 5, 29, 25, Shade);
    fill(1, 3, 29, 25, Outline);
    fill(2, 4, 27, 23, Frame);
    fill(2, 4, 27, 2, FrameLight);
    fill(2, 4, 2, 23, FrameLight);
    fill(2, 25, 27, 2, FrameDark);
    fill(27, 4, 2, 23, FrameDark);
    fill(4, 6, 23, 19, FrameDark);

    // The picture inside: sky, sun, hills, a pine and a lawn with flowers.
    const int left = 5, top = 7, width = 21, height = 17;
    for (int y = 0; y < 8; ++y)
        fill(left, top + y, width, 1, y < 4 ? SkyHigh : SkyLow);
    fill(left + 2, top + 1, 3, 3, Sun);
    fill(left + 1, top + 2, 5, 1, Sun);
    fill(left + 3, top, 1, 5, Sun);
    for (int x = 0; x < width; ++x) {
        const int ridge = 6 + int(std::lround(2.2 * std::sin(x * 0.45 + 1.0)));
        fill(left + x, top + ridge, 1, 10 - ridge, x % 5 == 0 ? HillDark : Hill);
    }
    fill(left, top + 10, width, height - 10, Lawn);
    fill(left, top + 10, width, 1, Hill);
    // Pine tree on the right.
    const int pineX = left + 16;
    for (int row = 0; row < 9; ++row)
        fill(pineX - row / 2 - (row % 3 == 2 ? 1 : 0), top + 3 + row, 1 + 2 * (row / 2) + (row % 3 == 2 ? 2 : 0), 1, Pine);
    fill(pineX, top + 12, 1, 2, FrameDark);
    for (int x : {1, 4, 7, 10})
        fill(left + x, top + 14 + (x % 2), 1, 1, Flower);

    // The caption bar across the picture, with a line of "text" in white.
    fill(left, top + 11, width, 4, Bar);
    fill(left + 2, top + 12, 2, 2, Text);
    fill(left + 5, top + 12, 3, 2, Text);
    fill(left + 9, top + 12, 1, 2, Text);
    fill(left + 11, top + 12, 4, 2, Text);
    fill(left + 16, top + 12, 2, 2, Text);
    // A mat line between picture and frame.
    fill(left - 1, top - 1, width + 2, 1, Mat);
    fill(left - 1, top + height, width + 2, 1, Mat);
    fill(left - 1, top, 1, height, Mat);
    fill(left + width, top, 1, height, Mat);
}

}  // namespace

QImage applicationIcon()
{
    QImage image = transparentCanvas(32);
    QPainter painter(&image);
    paintApplicationIcon(painter);
    painter.end();

    // Store it as a 16-colour palette picture plus a transparent index.
    QList<QRgb> table(std::begin(kIconPalette), std::end(kIconPalette));
    table.append(qRgba(0, 0, 0, 0));
    QImage indexed(32, 32, QImage::Format_Indexed8);
    indexed.setColorTable(table);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QRgb pixel = image.pixel(x, y);
            const auto index = qAlpha(pixel) == 0 ? table.size() - 1 : table.indexOf(pixel);
            if (index < 0) {
                std::fprintf(stderr, "applicationIcon: colour %08x is not in the palette\n", pixel);
                std::abort();
            }
            indexed.setPixel(x, y, uint(index));
        }
    }
    return indexed;
}

QImage applicationIconAt(int size)
{
    constexpr int kGrid = 32;
    if (size % kGrid != 0)
        return applicationIconAt(8 * kGrid).scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage image = transparentCanvas(size);
    QPainter painter(&image);
    painter.scale(size / kGrid, size / kGrid);
    paintApplicationIcon(painter);
    return image;
}

QImage checkMark()
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPolygonF stroke({QPointF(2.5, 8.5), QPointF(6.2, 12.2), QPointF(13.5, 3.5)});
    painter.setPen(QPen(QColor(0, 96, 0), 4.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(stroke);
    painter.setPen(QPen(QColor(40, 176, 40), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(stroke);
    painter.setPen(QPen(QColor(150, 230, 120), 0.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({QPointF(3.3, 8.6), QPointF(6.2, 11.4), QPointF(12.8, 3.8)}));
    return image;
}

}  // namespace artwork
