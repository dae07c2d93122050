#version 460
#extension GL_EXT_ray_tracing : require

// A ray that hits nothing takes the colour pushed as a constant.

layout(push_constant) uniform Constants {
    uint missColor;
} constants;

layout(location = 0) rayPayloadInEXT uint color;

void main() {
    color = constants.missColor;
}
