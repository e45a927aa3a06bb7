// bike_catalogue.cpp -- the eighteen compiled-in bike records and the key
// lookup with its fallback.
#include "physics/bike_spec.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/platform.h"

namespace {

// ---------------------------------------------------------------- torque tables

// Closed throttle, 250 cc: 2, 1, 0, 0, then down by one every second entry to -23.
constexpr float closed_250(int i) {
  // For i below 4 the nested conditional gives the fixed head 2, 1, 0, 0. From i = 4 the formula
  // below takes over, so entries 4 and 5 are both -1, and the integer division makes each later
  // value last two entries; entry 49 is -((49 - 4) / 2 + 1) = -23.
  if (i < 4) return i == 0 ? 2.0f : i == 1 ? 1.0f : 0.0f;
  return -(float)((i - 4) / 2 + 1);
}

// Closed throttle, 125 cc: a gentler start that joins the 250 cc table at entry 23.
constexpr float CLOSED_125_HEAD[23] = {2,    1,     0,    0,     -1,    -1.2f, -1.4f, -1.6f,
                                       -1.8f, -2,   -2.25f, -2.5f, -2.75f, -3,   -3.33f, -3.67f,
                                       -4,   -5,    -6,   -7,    -8,    -9,    -10};
// Indices 0 to 22 come from the head table and the rest from closed_250. Head entry 22 is -10 and
// closed_250(23) is -((23 - 4) / 2 + 1) = -10, so the joined curve holds -10 across the seam
// before it falls on.
constexpr float closed_125(int i) { return i < 23 ? CLOSED_125_HEAD[i] : closed_250(i); }

// Full throttle: each model gives its curve up to and including the first
// 0 entry past its breaking point; above it the engine brakes itself, down
// by one every second entry to -11 at entries 48 and 49.
constexpr float open_tail(int i) { return i < 28 ? 0.0f : -(float)((i - 28) / 2 + 1); }

// A full-throttle torque curve as make_250 reads it: entries below count come from head and every
// later entry from open_tail, so count may not exceed the 30 slots of head.
struct OpenCurve {
  int count;  // entries given, the last one being the 0
  float head[30];
};

// With count 28 the 0 sits at head[27], and open_tail supplies entry 28 onward, starting at -((28
// - 28) / 2 + 1) = -1.
constexpr OpenCurve OPEN_YZ250F = {28, {5, 5, 5, 5, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 17.4f, 18.2f,
                                        18.3f, 18.3f, 17.7f, 17.6f, 17.2f, 16.7f, 16.1f, 15.3f,
                                        14.5f, 13.4f, 12.7f, 0}};
constexpr OpenCurve OPEN_CRF250 = {28, {5, 5, 5, 5, 5, 6.2f, 7.1f, 8.1f, 9.2f, 10.2f, 11.3f, 12.4f,
                                        13.6f, 15.4f, 17.1f, 17.9f, 18.1f, 18, 17.6f, 17.3f, 16.9f,
                                        16.4f, 15.8f, 15, 14.1f, 13, 12.1f, 0}};
constexpr OpenCurve OPEN_KX250F = {28, {5, 5, 5, 5, 5, 5.8f, 6.8f, 7.9f, 9, 10.1f, 11.2f, 12.3f,
                                        13.5f, 15.2f, 17.6f, 18.4f, 18.4f, 18.2f, 17.8f, 17.5f, 17,
                                        16.5f, 15.9f, 15.1f, 14.2f, 13.1f, 12.3f, 0}};
constexpr OpenCurve OPEN_RMZ250 = {28, {5, 5, 5, 5, 5, 6.1f, 7.2f, 8.2f, 9.1f, 10, 11, 12.1f, 13.2f,
                                        15.1f, 17.2f, 18, 18.2f, 18.4f, 17.9f, 17.5f, 17.1f, 16.6f,
                                        16, 15.2f, 14.3f, 13.2f, 12.4f, 0}};
// The 2009 engines make about 20 lbf*ft and hold on one entry longer.
constexpr OpenCurve OPEN_YZ250F_2009 = {29, {5, 5, 5, 5, 5, 6.3f, 7.4f, 8.5f, 9.6f, 10.8f, 12, 13.1f,
                                             14.2f, 16.3f, 18.9f, 19.8f, 19.9f, 20, 19.4f, 19.2f,
                                             18.8f, 18.2f, 17.6f, 16.7f, 15.9f, 14.9f, 14.6f, 14.1f, 0}};
// In every count-29 curve the 0 lands on entry 28, so open_tail(29) = -1 follows directly and
// entry 30 is already -2; this ramp gets a single -1 entry where the count-28 curves get two.
constexpr OpenCurve OPEN_CRF250_2009 = {29, {5, 5, 5, 5, 5, 6.4f, 7.5f, 8.6f, 9.8f, 11, 12.2f, 13.4f,
                                             14.6f, 16.6f, 18.7f, 19.5f, 19.7f, 19.8f, 19.3f, 19,
                                             18.5f, 18, 17.3f, 16.5f, 15.6f, 14.8f, 14.2f, 13.6f, 0}};
constexpr OpenCurve OPEN_KX250F_2009 = {29, {5, 5, 5, 5, 5, 6, 7.2f, 8.4f, 9.6f, 10.9f, 12.1f, 13.3f,
                                             14.5f, 16.5f, 19.1f, 20, 20.1f, 19.9f, 19.5f, 19.1f,
                                             18.6f, 18.1f, 17.4f, 16.6f, 15.7f, 14.9f, 14.4f, 13.9f, 0}};
constexpr OpenCurve OPEN_RMZ250_2009 = {29, {5, 5, 5, 5, 5, 6.3f, 7.5f, 8.6f, 9.7f, 10.8f, 11.9f, 13.1f,
                                             14.3f, 16.4f, 18.8f, 19.6f, 19.8f, 20, 19.4f, 19, 18.6f,
                                             18.1f, 17.4f, 16.6f, 15.6f, 14.6f, 13.9f, 13.4f, 0}};
// The 125 curves have count 27, so head[26] is 0 and open_tail(27) is also 0, because open_tail
// returns 0 below entry 28; the braking ramp still starts at entry 28 with -1.
constexpr OpenCurve OPEN_125SX = {27, {5, 5, 5, 5, 5, 5.3f, 5.7f, 6.1f, 6.5f, 6.9f, 7.3f, 7.7f,
                                       8.14077f, 10.585f, 11.6297f, 13.0953f, 14.1151f, 15.0149f,
                                       15.4646f, 16.3092f, 17.0168f, 17.407f, 16.8545f, 15.6193f,
                                       13.2616f, 10.5042f, 0}};
constexpr OpenCurve OPEN_CR125 = {27, {5, 5, 5, 5, 5, 5.2f, 5.6f, 6, 6.4f, 6.8f, 7.2f, 7.6f, 8.3f,
                                       10.2f, 11.4f, 12.8f, 13.9f, 14.8f, 15.3f, 16.1f, 16.8f, 17.2f,
                                       16.6f, 15.3f, 13, 10.1f, 0}};
constexpr OpenCurve OPEN_KX125 = {27, {5, 5, 5, 5, 5, 5.4f, 5.8f, 6.2f, 6.6f, 7, 7.4f, 7.9f, 8.5f,
                                       10.8f, 11.9f, 13.3f, 14.3f, 15.2f, 15.7f, 16.5f, 17.1f, 17.5f,
                                       16.9f, 15.6f, 13.1f, 10.2f, 0}};
constexpr OpenCurve OPEN_YZ125 = {27, {5, 5, 5, 5, 5, 5.3f, 5.7f, 6.1f, 6.5f, 6.9f, 7.3f, 7.8f, 8.4f,
                                       10.5f, 11.7f, 13.2f, 14.2f, 15.1f, 15.6f, 16.4f, 17, 17.4f,
                                       16.8f, 15.5f, 13.3f, 10.6f, 0}};
// Revs 1000 rpm further than the other 125s before it lets go.
constexpr OpenCurve OPEN_RM125 = {29, {5, 5, 5, 5, 5, 5.2f, 5.6f, 6, 6.4f, 6.8f, 7.2f, 7.6f, 8, 10,
                                       11.2f, 12.6f, 13.7f, 14.7f, 15.3f, 16, 16.7f, 17.2f, 17,
                                       16.2f, 14.8f, 12.9f, 10.8f, 8.4f, 0}};

// ---------------------------------------------------------------- model families

struct Gears {
  // One ratio per gear slot, copied unchanged into the record's gear_ratio by make_250. Some
  // tables end in -1 where others give a sixth positive ratio, and that value is copied as is.
  float ratio[GEAR_COUNT];
};
// Shared by the crf250 and yz250f records of every year.
constexpr Gears GEARS_CRF_YZ250F = {{2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, -1}};
constexpr Gears GEARS_KX250F = {{2.14286f, 1.78571f, 1.44444f, 1.2f, 1.05263f, -1}};
constexpr Gears GEARS_RMZ250 = {{2.15385f, 1.76471f, 1.47059f, 1.2381f, 1.09091f, -1}};
constexpr Gears GEARS_125SX = {{2.46154f, 2.0f, 1.64706f, 1.4f, 1.21053f, 1.09091f}};
constexpr Gears GEARS_YZ125 = {{2.38462f, 1.93333f, 1.58824f, 1.35294f, 1.2f, 1.09524f}};
constexpr Gears GEARS_RM125 = {{2.07143f, 1.6875f, 1.44444f, 1.2f, 1.05263f, 0.95f}};
constexpr Gears GEARS_KX125 = {{2.38462f, 1.85714f, 1.52941f, 1.29412f, 1.125f, 1.0f}};
constexpr Gears GEARS_CR125 = {{2.35714f, 1.86667f, 1.57895f, 1.29412f, 1.13333f, -1}};

// The files that differ between models, named from the model's prefix;
// the shapes, wheels and rider are shared.
struct ModelFiles {
  // file_name writes without a bounds check, so SIZE must hold the longest result: '@' plus a
  // six-letter 250 prefix plus '_side_plates.qm' is 22 characters, and the terminator makes 23.
  // Every ModelFiles here is built in a constant expression, so an overrun would stop the build
  // instead of writing past the array.
  static constexpr int SIZE = 32;  // bytes per name, the longest prefix with its longest suffix fits
  char frame_model[SIZE], bike_texture[SIZE], fork_upper_model[SIZE], fork_lower_model[SIZE],
      swing_arm_model[SIZE], side_plates_model[SIZE], front_plate_model[SIZE];
};

// out = "@" + stem + suffix.
constexpr void file_name(char (&out)[ModelFiles::SIZE], std::string_view stem, std::string_view suffix) {
  // n counts the characters written so far and ends on the terminator's position. The output
  // always starts with '@', as the shared file names in base_bike do.
  size_t n = 0;
  out[n++] = '@';
  for (char c : stem) out[n++] = c;
  for (char c : suffix) out[n++] = c;
  out[n] = 0;
}

// The models of prefix (as "crf250"), painted with the texture of texture_stem.
constexpr ModelFiles model_files(std::string_view prefix, std::string_view texture_stem) {
  // Value-initialised so that the bytes after each terminator also have a value, which the
  // constexpr constants built from this function need.
  ModelFiles f{};
  file_name(f.frame_model, prefix, "_frame.qm");
  // Only the texture uses texture_stem, which lets two records share models but not paint.
  file_name(f.bike_texture, texture_stem, ".png");
  file_name(f.fork_upper_model, prefix, "_fork_upper.qm");
  file_name(f.fork_lower_model, prefix, "_fork_lower.qm");
  file_name(f.swing_arm_model, prefix, "_swingarm.qm");
  file_name(f.side_plates_model, prefix, "_side_plates.qm");
  file_name(f.front_plate_model, prefix, "_front_plate.qm");
  return f;
}

constexpr ModelFiles FILES_CRF250 = model_files("crf250", "crf250");
constexpr ModelFiles FILES_KX250F = model_files("kx250f", "kx250f");
constexpr ModelFiles FILES_RMZ250 = model_files("rmz250", "rmz250");
constexpr ModelFiles FILES_YZ250F = model_files("yz250f", "yz250f");
// Uses the same models as FILES_YZ250F, but its bike_texture becomes '@yz250f_se.png'.
constexpr ModelFiles FILES_YZ250F_SE = model_files("yz250f", "yz250f_se");
constexpr ModelFiles FILES_CR125 = model_files("cr125", "cr125");
constexpr ModelFiles FILES_KX125 = model_files("kx125", "kx125");
constexpr ModelFiles FILES_RM125 = model_files("rm125", "rm125");
constexpr ModelFiles FILES_YZ125 = model_files("yz125", "yz125");
constexpr ModelFiles FILES_125SX = model_files("125sx", "125sx");

// The points come in x-mirrored pairs, with the last one on x = 0, and all of them sit at z =
// 0.01. base_bike stores only a pointer, so every record shares this one table.
constexpr Vec3 EXTRA_POINT_TABLE[EXTRA_POINTS] = {
    {-1.456f, 0.875f, 0.01f}, {1.456f, 0.875f, 0.01f},  {-0.556f, 0.875f, 0.01f},
    {0.556f, 0.875f, 0.01f},  {-0.269f, -2.208f, 0.01f}, {0.269f, -2.208f, 0.01f},
    {-0.269f, -0.88f, 0.01f}, {0.269f, -0.88f, 0.01f},  {0, -0.88f, 0.01f}};

// Everything the eighteen records share, with the reference model's values.
constexpr BikeSpec base_bike() {
  // Starting from {} leaves every field not set below at zero or null. That includes name,
  // primary_ratio, both sprockets, gear_ratio and both torque tables, which make_250 fills in.
  BikeSpec b{};
  b.front_wheel = {{0, 1.09f, 1.11f}, 0.8333f, 0.3333f, 0.40625f, 0.5f, 0.15625f};
  b.rear_wheel = {{0, 1.04f, 6.0f}, 0.75f, 0.3333f, 0.46875f, 0.5f, 0.3125f};
  // make_125 replaces the chassis mass for the two-strokes. The box size that box_mass reads in
  // the settings code stays common to all records.
  b.chassis = {{0, 1.98f, 3.6f}, 4.24f, {0.8333f, 1.6667f, 1.6667f}};
  b.fork.upper_centre = {0, 2.9f, 2.16f};
  b.swing_arm.centre = {0, 1.34f, 4.99f};
  b.swing_arm.pivot = {0, 1.58f, 4.17f};
  b.fork.lower_centre = {0, 1.77f, 1.59f};
  b.fork.tube_spacing = 0.8333f;
  b.fork.tube_length = 3.0f;
  b.fork.mass = 0.703125f;
  b.fork.spring_min = 510.696f;
  b.fork.spring_max = 698.848f;
  b.fork.preload_min = 0;
  b.fork.preload_max = 0.0833f;
  // The air gap runs from a larger minimum to a smaller maximum, so range_at moves downward as its
  // fraction rises: half way gives 0.41667 + 0.5 * (0.25 - 0.41667) = 0.3333.
  b.fork.air_gap_min = 0.41667f;
  b.fork.air_gap_max = 0.25f;
  b.fork.compression_base = 60;
  b.fork.rebound_base = 30;
  b.fork.travel = 1.0f;
  b.swing_arm.arm_mass = 0.504375f;
  b.shock.spring_min = 2217.5f;
  b.shock.spring_max = 4031.81f;
  b.shock.preload_min = 0;
  b.shock.preload_max = 0.0275f;
  b.shock.compression_base = 800;
  b.shock.rebound_base = 600;
  b.swing_arm.travel = 0.55f;
  b.shock.leverage_top = 0.615385f;
  b.shock.leverage_bottom = 0.615385f;
  b.engine_inertia = 1.0f / 204.8f;
  // make_125 overrides both shift points and max_rpm; only the 250 records keep these three
  // values.
  b.shift_down_rpm = 8000;
  b.shift_up_rpm = 12500;
  b.max_rpm = 13250;
  b.two_stroke = 0;
  b.rider.posture_direction = {0, 0.0833f, 0.0833f};
  b.rider.torso_centre = {0, 4.5f, 4.12f};
  b.rider.posture_min = -0.6667f;
  b.rider.posture_max = 0.5f;
  b.rider.mass = 4.6875f;
  b.head_point = {0, 0.808383f, -0.943369f};
  // Index 0 is the negative-x side and index 1 its mirror, in the same order for hands, hips,
  // grips and pegs.
  b.hand_point[0] = {-0.556f, 0.580375f, -0.654514f};
  b.hand_point[1] = {0.556f, 0.580375f, -0.654514f};
  b.hip_point[0] = {-0.269f, -0.570887f, 0.670607f};
  b.hip_point[1] = {0.269f, -0.570887f, 0.670607f};
  b.grip_point[0] = {-1.097f, 1.145f, 0.753f};
  b.grip_point[1] = {1.097f, 1.145f, 0.753f};
  b.peg_point[0] = {-0.6f, -0.557f, 0.584f};
  b.peg_point[1] = {0.6f, -0.557f, 0.584f};
  b.upper_arm = 0.9f;
  b.forearm = 1.15f;
  b.thigh = 1.328f;
  b.shin = 1.701f;
  b.extra_points = EXTRA_POINT_TABLE;
  // These shape, wheel and rider names are fixed for every record. Only the seven per-model names
  // come from ModelFiles.
  b.files.frame_shape = "@generic_frame.shp";
  b.files.fork_upper_shape = "@generic_fork_upper.shp";
  b.files.fork_lower_shape = "@generic_fork_lower.shp";
  b.files.swing_arm_shape = "@generic_swingarm.shp";
  b.files.front_wheel_model = "@front_wheel.qm";
  b.files.front_wheel_shape = "@front_wheel.shp";
  b.files.rear_wheel_model = "@rear_wheel.qm";
  b.files.rear_wheel_shape = "@rear_wheel.shp";
  b.files.wheels_texture = "@wheels.png";
  b.files.head_model = "@rider_head.qm";
  b.files.head_texture = "@rider_head.png";
  b.files.body_model = "@rider_body.qm";
  b.files.body_fp_model = "@rider_body_fp.qm";
  b.files.rider_shape = "@generic_rider.shp";
  b.files.body_texture = "@rider_body.png";
  b.files.rider_plate_model = "@rider_plate.qm";
  return b;
}

// Builds a four-stroke record on top of base_bike, with the countershaft fixed at 13 teeth and the
// closed-throttle table taken from closed_250.
constexpr BikeSpec make_250(const char* key, const ModelFiles& files, float primary, int rear_teeth,
                            const Gears& gears, const OpenCurve& open) {
  BikeSpec b = base_bike();
  b.name = key;
  b.primary_ratio = primary;
  b.front_sprocket = 13;
  b.rear_sprocket = rear_teeth;
  for (int i = 0; i < GEAR_COUNT; i++) b.gear_ratio[i] = gears.ratio[i];
  for (int i = 0; i < TORQUE_ENTRIES; i++) {
    b.torque_closed[i] = closed_250(i);
    // Traced for a count-27 curve: entry 26 is head[26] = 0, entry 27 is open_tail(27) = 0, and
    // entry 28 is open_tail(28) = -1.
    b.torque_open[i] = i < open.count ? open.head[i] : open_tail(i);
  }
  // These copy pointers into files, not the characters, so files has to outlive the record. The
  // FILES_ constants are namespace-scope constexpr objects; a temporary ModelFiles would leave
  // these pointers dangling and could not form a constant BIKES entry.
  b.files.frame_model = files.frame_model;
  b.files.bike_texture = files.bike_texture;
  b.files.fork_upper_model = files.fork_upper_model;
  b.files.fork_lower_model = files.fork_lower_model;
  b.files.swing_arm_model = files.swing_arm_model;
  b.files.side_plates_model = files.side_plates_model;
  b.files.front_plate_model = files.front_plate_model;
  return b;
}

// The two-strokes are lighter, rev differently and brake less off the throttle.
constexpr BikeSpec make_125(const char* key, const ModelFiles& files, float primary, int front_teeth,
                            int rear_teeth, const Gears& gears, const OpenCurve& open, float max_rpm) {
  // Starts from the full four-stroke record, so whatever is not overridden here stays shared, such
  // as the wheels, fork geometry and rider. The closed-throttle loop then replaces the whole
  // closed_250 table with closed_125.
  BikeSpec b = make_250(key, files, primary, rear_teeth, gears, open);
  b.front_sprocket = front_teeth;
  b.chassis.mass = 3.65375f;
  b.fork.mass = 0.739688f;
  b.swing_arm.arm_mass = 0.541875f;
  b.shift_down_rpm = 9400;
  b.shift_up_rpm = 12000;
  b.max_rpm = max_rpm;
  b.two_stroke = 1;
  for (int i = 0; i < TORQUE_ENTRIES; i++) b.torque_closed[i] = closed_125(i);
  return b;
}

// The order matters. CATALOGUE lists these records by index, and CATALOGUE[0] is the last-resort
// fallback of find_bike_spec. That function's pattern search takes the first name containing its
// pattern: kx250f(2009) for '250f' and cr125 for '125'. The 2007 and 2008 records differ only in
// name.
constexpr BikeSpec BIKES[BIKE_COUNT] = {
    make_250("crf250(2009)", FILES_CRF250, 3.16667f, 51, GEARS_CRF_YZ250F, OPEN_CRF250_2009),
    make_250("kx250f(2009)", FILES_KX250F, 3.35f, 48, GEARS_KX250F, OPEN_KX250F_2009),
    make_250("rmz250(2009)", FILES_RMZ250, 3.21053f, 48, GEARS_RMZ250, OPEN_RMZ250_2009),
    make_250("yz250f(2009)", FILES_YZ250F, 3.35294f, 48, GEARS_CRF_YZ250F, OPEN_YZ250F_2009),
    make_250("crf250(2008)", FILES_CRF250, 3.16667f, 51, GEARS_CRF_YZ250F, OPEN_CRF250),
    make_250("kx250f(2008)", FILES_KX250F, 3.35f, 48, GEARS_KX250F, OPEN_KX250F),
    make_250("rmz250(2008)", FILES_RMZ250, 3.21053f, 48, GEARS_RMZ250, OPEN_RMZ250),
    make_250("yz250f(2008)", FILES_YZ250F, 3.35294f, 48, GEARS_CRF_YZ250F, OPEN_YZ250F),
    make_125("cr125", FILES_CR125, 3.15f, 13, 52, GEARS_CR125, OPEN_CR125, 12750),
    make_125("kx125", FILES_KX125, 3.2f, 13, 51, GEARS_KX125, OPEN_KX125, 12750),
    make_125("rm125", FILES_RM125, 3.36842f, 12, 50, GEARS_RM125, OPEN_RM125, 13750),
    make_125("yz125", FILES_YZ125, 3.36842f, 13, 48, GEARS_YZ125, OPEN_YZ125, 12750),
    make_125("125sx", FILES_125SX, 3.04348f, 13, 50, GEARS_125SX, OPEN_125SX, 12750),
    make_250("crf250(2007)", FILES_CRF250, 3.16667f, 51, GEARS_CRF_YZ250F, OPEN_CRF250),
    make_250("kx250f(2007)", FILES_KX250F, 3.35f, 48, GEARS_KX250F, OPEN_KX250F),
    make_250("rmz250(2007)", FILES_RMZ250, 3.21053f, 48, GEARS_RMZ250, OPEN_RMZ250),
    make_250("yz250f(2007)", FILES_YZ250F, 3.35294f, 48, GEARS_CRF_YZ250F, OPEN_YZ250F),
    make_250("yz250f_se(2006)", FILES_YZ250F_SE, 3.35294f, 48, GEARS_CRF_YZ250F, OPEN_YZ250F),
};

// The list ends in nullptr, which the lookup loops use to stop. A record added to BIKES must also
// be listed here, before the terminator, or no lookup will see it.
constexpr const BikeSpec* CATALOGUE[BIKE_COUNT + 1] = {
    &BIKES[0],  &BIKES[1],  &BIKES[2],  &BIKES[3],  &BIKES[4],  &BIKES[5],  &BIKES[6],
    &BIKES[7],  &BIKES[8],  &BIKES[9],  &BIKES[10], &BIKES[11], &BIKES[12], &BIKES[13],
    &BIKES[14], &BIKES[15], &BIKES[16], &BIKES[17], nullptr};

}  // namespace

// ---------------------------------------------------------------- lookup

const BikeSpec* const* bike_catalogue() { return CATALOGUE; }

// Returns the first record whose name equals key exactly, or nullptr for a null key or no match.
// Unlike find_bike_spec, it neither falls back nor posts a message.
const BikeSpec* lookup_bike_spec(const char* key) {
  if (!key) return nullptr;
  for (const BikeSpec* const* b = CATALOGUE; *b; b++)
    if (strcmp((*b)->name, key) == 0) return *b;
  return nullptr;
}

const BikeSpec* find_bike_spec(const char* key) {
  // A null key is treated as the empty string. That matches no name and contains neither pattern,
  // so it falls back to the first '250f' record.
  if (!key) key = "";
  const BikeSpec* found = nullptr;
  // The last exact match wins, should a key ever be listed twice.
  for (const BikeSpec* const* b = CATALOGUE; *b; b++)
    if (strcmp((*b)->name, key) == 0) found = *b;
  if (found) return found;

  // Any key containing '125' searches for a two-stroke, and anything else for a '250f' name. For
  // example, 'yz450f' finds kx250f(2009) and 'kx125_new' finds cr125, because the loop stops at
  // the first hit.
  const char* pattern = strstr(key, "125") ? "125" : "250f";
  for (const BikeSpec* const* b = CATALOGUE; *b && !found; b++)
    if (strstr((*b)->name, pattern)) found = *b;
  // With the table above, both patterns find a record, so this line only comes into play if the
  // names change. It keeps the return value non-null.
  if (!found) found = CATALOGUE[0];

  // %.20s prints at most 20 characters of each name, so a longer key is cut short in the message.
  post_message("bike info for '%.20s' not found using '%.20s' instead", key, found->name);
  return found;
}

// ---------------------------------------------------------------- names

namespace {

// Bike keys older data and files use for a model alone.
constexpr const char* RENAMES[][2] = {{"crf250", "crf250(2008)"},
                                      {"kx250f", "kx250f(2008)"},
                                      {"rmz250", "rmz250(2008)"},
                                      {"yz250f", "yz250f(2008)"}};

// Longest first where one model's name begins another's.
constexpr const char* SKIN_PREFIXES[][2] = {
    {"yz250f_se", "yz250f_se-"}, {"crf250", "crf250-"}, {"kx250f", "kx250f-"},
    {"rmz250", "rmz250-"},       {"yz250f", "yz250f-"}, {"cr125", "cr125-"},
    {"kx125", "kx125-"},         {"rm125", "rm125-"},   {"yz125", "yz125-"},
    // Without its own prefix the 125sx's skin list would offer every picture.
    {"125sx", "125sx-"}};

}  // namespace

// Maps the four year-less 250 keys to their 2008 records and returns any other key unchanged, as
// the caller's own pointer. key must not be null, since it goes straight to strcmp.
const char* bike_current_key(const char* key) {
  for (const auto& r : RENAMES)
    if (strcmp(key, r[0]) == 0) return r[1];
  return key;
}

// Checks SKIN_PREFIXES in order and returns the first prefix that key starts with, or the empty
// string if none matches. 'yz250f_se(2006)' also starts with 'yz250f', which is why the SE entry
// comes first. key must not be null, since it goes straight into a string_view.
const char* bike_skin_prefix(const char* key) {
  std::string_view k = key;
  for (const auto& p : SKIN_PREFIXES)
    if (k.starts_with(p[0])) return p[1];
  return "";
}
