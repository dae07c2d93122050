// What the vertex passes share about the workload's vertex data: positions moved back along
// their velocities to a frame's interpolation weight, and the signed-byte normals.

#ifndef RO64_RSP_VERTEX_HLSLI
#define RO64_RSP_VERTEX_HLSLI

// Three floats a vertex; the velocity is this workload's position minus the previous one's, so
// weight 1 is the current position and weight 0 the previous.
float3 interpolatedPosition(Buffer<float> positions, Buffer<float> velocities, uint vertex, float weight) {
    const uint first = vertex * 3;
    const float3 position = float3(positions[first], positions[first + 1], positions[first + 2]);
    const float3 velocity = float3(velocities[first], velocities[first + 1], velocities[first + 2]);
    return position - velocity * (1.0 - weight);
}

// The first three of the vertex's four bytes, read as signed; not normalised.
float3 vertexNormal(Buffer<int> normals, uint vertex) {
    const uint first = vertex * 4;
    return float3(normals[first], normals[first + 1], normals[first + 2]);
}

#endif
